// window_probe: waits for a top-level window with a given caption (owned by
// any process), describes it as one JSON line and, unless told otherwise,
// presses its OK button and waits for it to close (a second JSON line).
//
//   window_probe.exe --caption "About TKestrane" [--class "#32770"]
//                    [--timeout-ms 20000] [--press ok|none]
//
// Link with user32 and gdi32.
// The description line holds the caption, the window class, the text of the
// static controls (a message box's message), the standard icon shown by the
// icon static control, and every child of class "Button" with its control
// id and text. The icon the control holds (STM_GETICON) is compared with the
// standard icons this process loads with LoadIcon(NULL, IDI_...): by handle,
// else by drawing it, else by the control's pixels on the screen. Under wine
// icon handles belong to their process (neither equal across processes nor
// drawable by another), so there only the screen comparison works, and the
// window must be visible and not covered.
//
// Exit status: 0 found (and, with --press ok, closed after the press),
// 1 no such window within the time limit, 2 bad arguments, 3 the window did
// not close after the press, 4 it had no OK button (its first button was
// pressed to close it).
#include <windows.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::string utf8(const std::wstring& text) {
  if (text.empty()) return {};
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size), '\0');
  WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), size, nullptr, nullptr);
  return out;
}

std::wstring wide(const char* text) {
  const int size = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size > 0 ? size - 1 : 0), L'\0');
  if (size > 1) MultiByteToWideChar(CP_UTF8, 0, text, -1, out.data(), size);
  return out;
}

std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (u < 0x20) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", static_cast<unsigned>(u));
      out += buffer;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

std::wstring window_text(HWND window) {
  const int length = GetWindowTextLengthW(window);
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int got = GetWindowTextW(window, text.data(), length + 1);
  text.resize(static_cast<std::size_t>(got > 0 ? got : 0));
  return text;
}

std::wstring class_name(HWND window) {
  wchar_t buffer[256] = {};
  const int got = GetClassNameW(window, buffer, 256);
  return std::wstring(buffer, static_cast<std::size_t>(got > 0 ? got : 0));
}

struct Search {
  std::wstring caption;
  std::wstring window_class;  // empty: any
  HWND found = nullptr;
};

BOOL CALLBACK match_top_level(HWND window, LPARAM data) {
  auto* search = reinterpret_cast<Search*>(data);
  if (!IsWindowVisible(window)) return TRUE;
  if (window_text(window) != search->caption) return TRUE;
  if (!search->window_class.empty() && class_name(window) != search->window_class) return TRUE;
  search->found = window;
  return FALSE;
}

BOOL CALLBACK collect_child(HWND window, LPARAM data) {
  reinterpret_cast<std::vector<HWND>*>(data)->push_back(window);
  return TRUE;
}

// A 32-bit top-down DIB section selected into a memory device context.
class Canvas {
 public:
  Canvas(int width, int height) : width_(width), height_(height) {
    HDC screen = GetDC(nullptr);
    dc_ = CreateCompatibleDC(screen);
    ReleaseDC(nullptr, screen);
    BITMAPINFO info = {};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = -height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    bitmap_ = CreateDIBSection(dc_, &info, DIB_RGB_COLORS, &bits_, nullptr, 0);
    if (bitmap_) old_ = SelectObject(dc_, bitmap_);
  }
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  ~Canvas() {
    if (old_) SelectObject(dc_, old_);
    if (bitmap_) DeleteObject(bitmap_);
    DeleteDC(dc_);
  }
  bool ok() const { return bitmap_ != nullptr && bits_ != nullptr; }
  HDC dc() const { return dc_; }
  void fill(COLORREF colour) {
    RECT all = {0, 0, width_, height_};
    HBRUSH brush = CreateSolidBrush(colour);
    FillRect(dc_, &all, brush);
    DeleteObject(brush);
  }
  std::vector<std::uint32_t> pixels() const {
    GdiFlush();
    const auto* begin = static_cast<const std::uint32_t*>(bits_);
    std::vector<std::uint32_t> out(begin, begin + static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_));
    for (auto& pixel : out) pixel &= 0x00FFFFFFu;  // the unused byte differs between drawing paths
    return out;
  }

 private:
  int width_;
  int height_;
  HDC dc_ = nullptr;
  HBITMAP bitmap_ = nullptr;
  HGDIOBJ old_ = nullptr;
  void* bits_ = nullptr;
};

// The icon drawn at the system icon size over a fixed background; empty when
// this process cannot draw it (under wine an icon handle of another process).
std::vector<std::uint32_t> icon_pixels(HICON icon, COLORREF background, int width, int height, int x, int y) {
  Canvas canvas(width, height);
  if (!canvas.ok()) return {};
  canvas.fill(background);
  const int size = GetSystemMetrics(SM_CXICON);
  if (!DrawIconEx(canvas.dc(), x, y, icon, size, size, 0, nullptr, DI_NORMAL)) return {};
  return canvas.pixels();
}

// What the screen shows inside the window (the X server's pixels under wine).
std::vector<std::uint32_t> screen_pixels(HWND window, int& width, int& height) {
  RECT rect = {};
  if (!GetWindowRect(window, &rect)) return {};
  width = rect.right - rect.left;
  height = rect.bottom - rect.top;
  if (width <= 0 || height <= 0) return {};
  Canvas canvas(width, height);
  if (!canvas.ok()) return {};
  HDC screen = GetDC(nullptr);
  const BOOL copied = BitBlt(canvas.dc(), 0, 0, width, height, screen, rect.left, rect.top, SRCCOPY);
  ReleaseDC(nullptr, screen);
  return copied ? canvas.pixels() : std::vector<std::uint32_t>{};
}

struct StandardIcon {
  const char* name;
  WORD id;
};

// The resource ids behind IDI_* (IDI_INFORMATION is IDI_ASTERISK, IDI_WARNING
// is IDI_EXCLAMATION, IDI_ERROR is IDI_HAND); the macros are narrow strings
// unless UNICODE is defined.
const StandardIcon kStandardIcons[] = {
    {"information", 32516}, {"warning", 32515},     {"error", 32513},
    {"question", 32514},    {"application", 32512}, {"winlogo", 32517},
};

// Returns the standard icon's name, "none" without an icon, "unknown" when it
// matches no standard icon; method tells how it was matched: "handle" (the
// same shared handle), "pixels" (the foreign handle drawn here, which works
// where icon handles are global) or "screen" (the control's pixels on the
// screen against each standard icon drawn over the same background).
std::string identify_icon(HWND control, HICON icon, std::string& method) {
  method = "none";
  if (!icon) return "none";
  for (const auto& standard : kStandardIcons) {
    if (LoadIconW(nullptr, MAKEINTRESOURCEW(standard.id)) == icon) {
      method = "handle";
      return standard.name;
    }
  }
  const int size = GetSystemMetrics(SM_CXICON);
  const COLORREF magenta = RGB(255, 0, 255);
  const auto drawn = icon_pixels(icon, magenta, size, size, 0, 0);
  if (!drawn.empty()) {
    method = "pixels";
    for (const auto& standard : kStandardIcons) {
      if (icon_pixels(LoadIconW(nullptr, MAKEINTRESOURCEW(standard.id)), magenta, size, size, 0, 0) == drawn) {
        return standard.name;
      }
    }
    return "unknown";
  }
  int width = 0;
  int height = 0;
  const auto shown = screen_pixels(control, width, height);
  if (shown.empty()) {
    method = "unreadable";
    return "unknown";
  }
  method = "screen";
  // Standard icons leave their corners transparent, so the top-left pixel is
  // the control's background. The static control draws the icon at its
  // top-left corner, or centred with SS_CENTERIMAGE.
  const std::uint32_t corner = shown.front();
  const COLORREF background = RGB((corner >> 16) & 0xFF, (corner >> 8) & 0xFF, corner & 0xFF);
  const int offsets[][2] = {{0, 0}, {(width - size) / 2, (height - size) / 2}};
  for (const auto& standard : kStandardIcons) {
    HICON own = LoadIconW(nullptr, MAKEINTRESOURCEW(standard.id));
    for (const auto& offset : offsets) {
      if (icon_pixels(own, background, width, height, offset[0], offset[1]) == shown) return standard.name;
    }
  }
  return "unknown";
}

struct Options {
  std::wstring caption;
  std::wstring window_class;
  DWORD timeout_ms = 20000;
  bool press = true;
};

bool parse(int argc, char** argv, Options& options) {
  bool have_caption = false;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (i + 1 >= argc) return false;
    const char* value = argv[++i];
    if (arg == "--caption") {
      options.caption = wide(value);
      have_caption = true;
    } else if (arg == "--class") {
      options.window_class = wide(value);
    } else if (arg == "--timeout-ms") {
      char* end = nullptr;
      const unsigned long parsed = std::strtoul(value, &end, 10);
      if (end == value || *end != '\0') return false;
      options.timeout_ms = static_cast<DWORD>(parsed);
    } else if (arg == "--press") {
      if (std::strcmp(value, "ok") == 0) {
        options.press = true;
      } else if (std::strcmp(value, "none") == 0) {
        options.press = false;
      } else {
        return false;
      }
    } else {
      return false;
    }
  }
  return have_caption;
}

}  // namespace

int main(int argc, char** argv) {
  Options options;
  if (!parse(argc, argv, options)) {
    std::fputs("usage: window_probe --caption TEXT [--class NAME] [--timeout-ms N] [--press ok|none]\n", stderr);
    return 2;
  }
  Search search{options.caption, options.window_class, nullptr};
  const ULONGLONG start = GetTickCount64();
  for (;;) {
    EnumWindows(match_top_level, reinterpret_cast<LPARAM>(&search));
    if (search.found || GetTickCount64() - start >= options.timeout_ms) break;
    Sleep(50);
  }
  if (!search.found) {
    std::printf("{\"found\":false,\"caption\":%s}\n", json_string(utf8(options.caption)).c_str());
    std::fflush(stdout);
    return 1;
  }
  HWND window = search.found;
  // Returns once the window's thread takes messages again, that is after the
  // dialog's set-up, when it is in its message loop.
  DWORD_PTR ignored = 0;
  SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, options.timeout_ms, &ignored);
  DWORD process = 0;
  GetWindowThreadProcessId(window, &process);

  std::vector<HWND> children;
  EnumChildWindows(window, collect_child, reinterpret_cast<LPARAM>(&children));
  std::string texts;
  std::string buttons;
  std::string icon_name = "none";
  std::string icon_method = "none";
  HWND ok_button = nullptr;
  HWND first_button = nullptr;
  for (HWND child : children) {
    const std::wstring child_class = class_name(child);
    const int id = GetDlgCtrlID(child);
    const auto style = static_cast<unsigned long>(GetWindowLongW(child, GWL_STYLE));
    if (_wcsicmp(child_class.c_str(), L"Static") == 0) {
      if ((style & SS_TYPEMASK) == SS_ICON) {
        if (IsWindowVisible(child)) {
          auto icon = reinterpret_cast<HICON>(SendMessageW(child, STM_GETICON, 0, 0));
          // The screen may not show the icon until the dialog has painted:
          // look again for a short, bounded while.
          const ULONGLONG first = GetTickCount64();
          icon_name = identify_icon(child, icon, icon_method);
          while (icon_name == "unknown" && icon_method == "screen" && GetTickCount64() - first < 2000) {
            Sleep(50);
            icon_name = identify_icon(child, icon, icon_method);
          }
        }
      } else {
        const std::wstring text = window_text(child);
        if (!text.empty()) {
          if (!texts.empty()) texts += ',';
          texts += json_string(utf8(text));
        }
      }
    } else if (_wcsicmp(child_class.c_str(), L"Button") == 0) {
      if (!buttons.empty()) buttons += ',';
      buttons += "{\"id\":" + std::to_string(id) + ",\"text\":" + json_string(utf8(window_text(child))) +
                 ",\"visible\":" + (IsWindowVisible(child) ? "true" : "false") + "}";
      if (id == IDOK) ok_button = child;
      if (!first_button) first_button = child;
    }
  }
  std::printf(
      "{\"found\":true,\"caption\":%s,\"class\":%s,\"process\":%lu,\"texts\":[%s],"
      "\"icon\":%s,\"icon_method\":%s,\"buttons\":[%s]}\n",
      json_string(utf8(window_text(window))).c_str(), json_string(utf8(class_name(window))).c_str(),
      static_cast<unsigned long>(process), texts.c_str(), json_string(icon_name).c_str(),
      json_string(icon_method).c_str(), buttons.c_str());
  std::fflush(stdout);
  if (!options.press) return 0;

  // WM_COMMAND with IDOK is what the dialog manager sends for a click on OK;
  // posting it avoids depending on focus or activation of the other process.
  // Without an OK button the first button is pressed instead, so that the
  // program showing the window is not left waiting, and the probe fails:
  // wine's message box would also accept IDOK without having the button.
  HWND press = ok_button ? ok_button : first_button;
  const int press_id = press ? GetDlgCtrlID(press) : IDOK;
  PostMessageW(window, WM_COMMAND, MAKEWPARAM(press_id, BN_CLICKED), reinterpret_cast<LPARAM>(press));
  const ULONGLONG pressed = GetTickCount64();
  while (IsWindow(window) && GetTickCount64() - pressed < options.timeout_ms) Sleep(50);
  const bool closed = !IsWindow(window);
  std::printf("{\"pressed\":%s,\"id\":%d,\"closed\":%s}\n", ok_button ? "\"ok\"" : "\"other\"", press_id,
              closed ? "true" : "false");
  std::fflush(stdout);
  if (!closed) return 3;
  return ok_button ? 0 : 4;
}
