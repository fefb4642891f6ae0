#include "core/file_input.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "core/tests/temp_directory.h"

namespace quorvel {
namespace {

using testing::TempDirectory;
using testing::writeFile;

TEST(ReadWholeFile, TellsAFileFromOneThatIsMissingOrCannotBeRead) {
    TempDirectory directory;
    writeFile(directory / "file", std::string("a\0b", 3));
    writeFile(directory / "empty", "");
    std::filesystem::create_directories(directory / "directory");
    ASSERT_EQ(::mkfifo((directory / "pipe").c_str(), 0600), 0);

    struct Case {
        const char* name;
        FileRead result;
        std::string bytes;
    };
    const Case cases[] = {
        {"file", FileRead::read, std::string("a\0b", 3)},
        {"empty", FileRead::read, ""},
        {"missing", FileRead::missing, ""},
        {"missing/below", FileRead::missing, ""},
        {"file/below", FileRead::missing, ""},
        {"directory", FileRead::unreadable, ""},
        {"pipe", FileRead::unreadable, ""},  // refused, not waited on
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes = "left over";
        EXPECT_EQ(readWholeFile(directory / c.name, bytes), c.result);
        EXPECT_EQ(bytes, c.bytes);
    }
}

}  // namespace
}  // namespace quorvel
