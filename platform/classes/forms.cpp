#include "platform/classes/forms.hpp"

#include <iostream>
#include <iterator>

#include "platform/classes/internal/unit_state.hpp"

#ifdef _WIN32
#include <windows.h>
#undef MessageBox  // the platform method of that name, not the system macro
#endif

namespace vcl {

std::string MessageBoxIconName(std::uint32_t flags) {
  switch (flags & 0xF0u) {
    case MB_ICONERROR:
      return "error";
    case MB_ICONQUESTION:
      return "question";
    case MB_ICONWARNING:
      return "warning";
    case MB_ICONINFORMATION:
      return "information";
    default:
      return "none";
  }
}

std::vector<TMessageBoxButton> MessageBoxButtons(std::uint32_t flags) {
  switch (flags & 0x0Fu) {
    case MB_OKCANCEL:
      return {{"OK", IDOK}, {"Cancel", IDCANCEL}};
    case MB_ABORTRETRYIGNORE:
      return {{"Abort", IDABORT}, {"Retry", IDRETRY}, {"Ignore", IDIGNORE}};
    case MB_YESNOCANCEL:
      return {{"Yes", IDYES}, {"No", IDNO}, {"Cancel", IDCANCEL}};
    case MB_YESNO:
      return {{"Yes", IDYES}, {"No", IDNO}};
    case MB_RETRYCANCEL:
      return {{"Retry", IDRETRY}, {"Cancel", IDCANCEL}};
    default:
      return {{"OK", IDOK}};
  }
}

int TConsoleMessageBoxPresenter::Show(const std::string& text, const std::string& caption, std::uint32_t flags) {
  out_ << "+-- " << caption << " [" << MessageBoxIconName(flags) << "]\n| ";
  for (const char c : text) {
    if (c == '\r') {
      out_ << "\n| ";
    } else {
      out_ << c;
    }
  }
  out_ << "\n+--";
  const auto buttons = MessageBoxButtons(flags);
  for (const auto& button : buttons) out_ << " [" << button.Text << "]";
  out_ << '\n';
  out_.flush();
  return buttons.front().Result;
}

namespace {

#ifdef _WIN32
// The system's own message box.
class TWindowsMessageBoxPresenter : public TMessageBoxPresenter {
 public:
  int Show(const std::string& text, const std::string& caption, std::uint32_t flags) override {
    return ::MessageBoxA(nullptr, text.c_str(), caption.c_str(), flags);
  }
};
#endif

std::unique_ptr<TMessageBoxPresenter> default_presenter() {
#ifdef _WIN32
  return std::make_unique<TWindowsMessageBoxPresenter>();
#else
  return std::make_unique<TConsoleMessageBoxPresenter>(std::cout);
#endif
}

}  // namespace

VCL_DEFINE_CLASS_REFERENCE(TApplication, TComponent, &ConstructComponent<TApplication>);

TApplication::TApplication(TComponent* owner) : TComponent(owner), FPresenter(default_presenter()) {}
TApplication::~TApplication() = default;

int TApplication::MessageBox(const std::string& text, const std::string& caption, std::uint32_t flags) {
  return FPresenter->Show(text, caption, flags);
}

std::unique_ptr<TMessageBoxPresenter> TApplication::SetMessageBoxPresenter(
    std::unique_ptr<TMessageBoxPresenter> presenter) {
  if (!presenter) presenter = default_presenter();
  std::swap(FPresenter, presenter);
  return presenter;
}

const TPropInfo TDataModule::PublishedProperties[] = {
    PublishedStoredWhen<&TDataModule::FOldCreateOrder, &TDataModule::SetOldCreateOrder,
                        &TDataModule::IsOldCreateOrderStored>("OldCreateOrder", TypeInfo_Boolean),
};

const TPropInfo TDataModule::DesignSizeProperties[] = {
    Published<&TDataModule::FDesignHeight, &TDataModule::FDesignHeight>("Height", TypeInfo_Integer),
    Published<&TDataModule::FDesignWidth, &TDataModule::FDesignWidth>("Width", TypeInfo_Integer),
};

VCL_DEFINE_CLASS_REFERENCE(TDataModule, TComponent, &ConstructComponent<TDataModule>, PublishedProperties);

void TDataModule::SetOldCreateOrder(bool value) {
  FOldCreateOrder = value;
  FOldCreateOrderStored = true;
}

void TDataModule::DefineProperties(TFiler& filer) const {
  TComponent::DefineProperties(filer);
  filer.DefineProperty(DesignSizeProperties[0], FDesignHeight != 0);
  filer.DefineProperty(DesignSizeProperties[1], FDesignWidth != 0);
}

TApplication* Application = nullptr;

void detail::CreateApplication() { Application = new TApplication(nullptr); }

void detail::FreeApplication() {
  delete Application;
  Application = nullptr;
}

}  // namespace vcl
