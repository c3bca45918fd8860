/*
 * Checks loading a shared library at run time and filling a struct of function pointers from it.
 * The callback reports whether its lookups worked; on failure there is no struct, just an error
 * naming what was absent. The C library serves as the one that is present.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "dovrane/platform/library.hpp"

using dovrane::platform::open_library;
using dovrane::platform::SystemLibrary;

namespace {

struct Strings {
  decltype(&std::strlen) length;
  decltype(&std::strlen) missing;
};

TEST(SystemLibrary, BindsTheFunctionsOfALibraryThatIsThere) {
  auto found = open_library<Strings>("libc.so.6", [](auto& lib, Strings& s) { return lib.bind(s.length, "strlen"); });
  ASSERT_NE(found.get(), nullptr) << found.error;
  EXPECT_EQ(found.get()->length("four"), 4u);
}

TEST(SystemLibrary, AMissingLibraryOrFunctionIsAnErrorThatNamesIt) {
  auto no_library = open_library<Strings>("libdovrane-missing.so.1", [](auto& lib, Strings& s) {
    return lib.bind(s.length, "strlen");
  });
  EXPECT_EQ(no_library.get(), nullptr);
  EXPECT_NE(no_library.error.find("libdovrane-missing.so.1"), std::string::npos) << no_library.error;

  auto no_function = open_library<Strings>("libc.so.6", [](auto& lib, Strings& s) {
    // The && stops at the first function that can't be found, which is the one the error names.
    return lib.bind(s.length, "strlen") && lib.bind(s.missing, "dovrane_no_such_function");
  });
  EXPECT_EQ(no_function.get(), nullptr);
  EXPECT_EQ(no_function.error, "libc.so.6 has no function dovrane_no_such_function");

  SystemLibrary lib("libc.so.6");
  // Starts non-null to show that a failed bind clears the slot.
  decltype(&std::strlen) slot = &std::strlen;
  EXPECT_FALSE(lib.bind(slot, "dovrane_no_such_function"));
  EXPECT_EQ(slot, nullptr);
}

}  // namespace
