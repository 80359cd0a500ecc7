/*
 * Checks how the system is described, from reading the os-release file to the finished version
 * line. Parsing and line building are fed fixed data, so their results do not depend on the
 * machine. One test then asks the running kernel and compares the answer with uname.
 */
#include "core/SystemInfo.h"

#include <gtest/gtest.h>

#include "support/TestSupport.h"

namespace {

TEST(ReadOsReleaseFile, QuotesEscapesAndComments) {
  zvtest::TempDir dir;
  zvtest::WriteFileBytes(dir / "os-release",
                         "# written by the distribution\n"
                         "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"
                         "NAME=\"Debian GNU/Linux\"\n"
                         "VERSION_ID=\"12\"\n"
                         "\n"
                         "VERSION='12 (bookworm)'\n"
                         "ID=debian\n"
                         "  VARIANT = \"Say \\\"hi\\\" for \\$5 \\\\ \\x\"  \n"
                         "HOME_URL=\"https://example.org/a=b\"\n"
                         "NOT AN ASSIGNMENT\n"
                         "=no key\n"
                         "EMPTY=\n");
  auto values = ReadOsReleaseFile(dir / "os-release");
  EXPECT_EQ(values["NAME"], "Debian GNU/Linux");
  EXPECT_EQ(values["VERSION_ID"], "12");
  EXPECT_EQ(values["VERSION"], "12 (bookworm)");
  EXPECT_EQ(values["ID"], "debian");
  // Only \" \\ \$ \` are escapes; any other backslash stays.
  EXPECT_EQ(values["VARIANT"], "Say \"hi\" for $5 \\ \\x");
  EXPECT_EQ(values["HOME_URL"], "https://example.org/a=b");
  EXPECT_EQ(values["EMPTY"], "");
  // count() is used because operator[] would insert the missing key and spoil the size check that
  // follows.
  EXPECT_EQ(values.count("NOT AN ASSIGNMENT"), 0u);
  // Eight assignments have a key, PRETTY_NAME and EMPTY among them. The comment, the blank line,
  // the line without "=" and the one without a key add nothing.
  EXPECT_EQ(values.size(), 8u);
}

TEST(ReadOsReleaseFile, MissingFileGivesNothing) {
  zvtest::TempDir dir;
  EXPECT_TRUE(ReadOsReleaseFile(dir / "none").empty());
}

TEST(SysVersionText, LinesForDistributionsAndKernels) {
  struct Case {
    std::map<std::string, std::string> osRelease;
    const char* kernel;
    bool is64;
    const char* line;
  } cases[] = {
      {{{"NAME", "Debian GNU/Linux"}, {"VERSION", "12 (bookworm)"}, {"VERSION_ID", "12"}},
       "6.1.0-18-amd64", true, "Debian GNU/Linux (Version 12 (bookworm), Linux 6.1.0, 64-bit)"},
      {{{"NAME", "Alpine Linux"}, {"VERSION_ID", "3.19.1"}}, "6.6.14-0-lts", true,
       "Alpine Linux (Version 3.19.1, Linux 6.6.14, 64-bit)"},
      // Rolling releases name no version.
      {{{"NAME", "Arch Linux"}, {"BUILD_ID", "rolling"}}, "6.7.4-arch1-1", true,
       "Arch Linux (Linux 6.7.4, 64-bit)"},
      {{}, "5.10", false, "Linux (Linux 5.10.0, 32-bit)"},
      {{{"NAME", "Odd"}}, "", true, "Odd (Linux 0.0.0, 64-bit)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    TSysVersionInfo info = SysVersionInfoFrom(c.osRelease, c.kernel, c.is64);
    // VERSION is preferred over VERSION_ID, and the kernel release is cut to three numbers:
    // "6.1.0-18-amd64" gives 6.1.0. Missing numbers become 0, and without a NAME the system is
    // called "Linux".
    EXPECT_EQ(SysVersionText(info), c.line);
    EXPECT_EQ(info.ServicePackMajor, 0);
    EXPECT_EQ(info.ProductType, 0u);
  }
}

TEST(GetSysVersionInfo, DescribesTheRunningKernel) {
  TSysVersionInfo info;
  ASSERT_TRUE(GetSysVersionInfo(info));
  zvtest::CommandResult release = zvtest::Run("uname -r");
  ASSERT_EQ(release.exitCode, 0);
  std::string expected = std::to_string(info.MajorVersion) + "." + std::to_string(info.MinorVersion);
  // Only major and minor are compared, as a beginning of the release text, since what follows them
  // differs between kernels.
  EXPECT_EQ(release.out.compare(0, expected.size(), expected), 0) << release.out;
  EXPECT_FALSE(info.SystemName.empty());
  std::string line = GetWindowsVersionText();
  // rfind from position 0 can match just at the start, so this tests that the line begins with the
  // name.
  EXPECT_EQ(line.rfind(info.SystemName, 0), 0u) << line;
  EXPECT_NE(line.find("-bit)"), std::string::npos) << line;
}

TEST(GetEditionName, KnownCodesHaveALeadingBlank) {
  EXPECT_EQ(GetEditionName(0), "");
  // A code without a name gives an empty text, so the result can be appended without leaving a
  // stray blank.
  EXPECT_EQ(GetEditionName(36), "");
  EXPECT_EQ(GetEditionName(48), " Professional");
  EXPECT_EQ(GetEditionName(0xABCDABCD), " Unlicensed product");
}

}  // namespace
