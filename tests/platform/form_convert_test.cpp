#include "platform/streaming/form_convert.hpp"

#include <gtest/gtest.h>

#include "tests/shared_samples.hpp"

#include <string>

#include "form_test_support.hpp"

namespace {

using form_test::bytes;
using form_test::root_with_properties;
using form_test::short_string;

TEST(IsBinaryForm, TellsTheFormsApartByTheSignature) {
  KESTRANE_REQUIRE_SHARED_SAMPLES();
  const struct {
    std::string data;
    bool binary;
  } cases[] = {
      {"TPF0", true},   {root_with_properties(""), true},       {"TPF", false},
      {"tpf0", false},  {"object Form1: TForm1\nend\n", false}, {"", false},
      {" TPF0", false},
  };
  for (const auto& c : cases) EXPECT_EQ(vcl::form::is_binary_form(c.data), c.binary) << c.data;
  for (const auto& path : form_test::files_with_extension(form_test::forms_dir() / "real", ".bin")) {
    EXPECT_TRUE(vcl::form::is_binary_form(form_test::read_file(path))) << path;
  }
  for (const auto& path : form_test::files_with_extension(form_test::forms_dir() / "real", ".dfm")) {
    EXPECT_FALSE(vcl::form::is_binary_form(form_test::read_file(path))) << path;
  }
}

TEST(FormConversion, ReportsWhereTheInputWentWrongInEitherDirection) {
  try {
    vcl::form::form_binary_to_text(root_with_properties(short_string("Left") + bytes({21})));
    FAIL() << "no error";
  } catch (const vcl::form::EReadError& error) {
    EXPECT_STREQ(error.what(), "byte 22: Invalid property value type 21");
  }
  try {
    vcl::form::form_text_to_binary("object Form1: TForm1\n  Left = 1\n  Top 2\nend\n");
    FAIL() << "no error";
  } catch (const vcl::form::EReadError& error) {
    EXPECT_STREQ(error.what(), "line 3: Expected '=' but found '2'");
  }
  // What the reader accepts but the other form cannot hold is a write error, also positioned.
  try {
    vcl::form::form_text_to_binary("object Form1: TForm1\n  " + std::string(256, 'P') + " = 1\nend\n");
    FAIL() << "no error";
  } catch (const vcl::form::EWriteError& error) {
    EXPECT_STREQ(error.what(), "line 2: Property name of 256 bytes is too long for a binary form (at most 255)");
  }
}

TEST(FormConversion, ConvertsTheRealSamplesBothWaysWithoutChange) {
  KESTRANE_REQUIRE_SHARED_SAMPLES();
  for (const auto& binary_path : form_test::files_with_extension(form_test::forms_dir() / "real", ".bin")) {
    auto text_path = binary_path;
    text_path.replace_extension(".dfm");
    const std::string binary = form_test::read_file(binary_path);
    const std::string text = form_test::read_file(text_path);
    EXPECT_EQ(vcl::form::form_text_to_binary(vcl::form::form_binary_to_text(binary)), binary) << binary_path;
    EXPECT_EQ(vcl::form::form_binary_to_text(vcl::form::form_text_to_binary(text)), text) << text_path;
  }
}

}  // namespace
