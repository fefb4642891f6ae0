#include "programmer/report_descriptor.h"

#include <gtest/gtest.h>

#include "programmer/hidapi_backend.h"
#include "programmer/tests/programmer_fixture.h"

namespace quorvel::testing {
namespace {

// A vendor-defined device with one unnumbered 19-byte input and 34-byte output report.
const Bytes kProgrammerDescriptor{
    0x06, 0x00, 0xFF,  // Usage Page (vendor)
    0x09, 0x01,        // Usage
    0xA1, 0x01,        // Collection (application)
    0x15, 0x00,        //   Logical Minimum 0
    0x26, 0xFF, 0x00,  //   Logical Maximum 255
    0x75, 0x08,        //   Report Size 8
    0x95, 0x13,        //   Report Count 19
    0x09, 0x01,        //   Usage
    0x81, 0x02,        //   Input
    0x95, 0x22,        //   Report Count 34
    0x09, 0x01,        //   Usage
    0x91, 0x02,        //   Output
    0xC0,              // End Collection
};

TEST(ReportDescriptor, LengthsAreTheLongestReportsPlusTheIdByte) {
    const auto summary = summarizeReportDescriptor(kProgrammerDescriptor);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->lengths.input, 20);
    EXPECT_EQ(summary->lengths.output, 35);
    EXPECT_FALSE(summary->usesReportIds);
}

TEST(ReportDescriptor, NumberedReportsCountSeparatelyAndPushPopRestoresGlobals) {
    const Bytes descriptor{
        0x85, 0x01,                    // Report ID 1
        0x75, 0x01, 0x95, 0x05,        // 5 bits
        0x81, 0x02,                    // Input
        0x75, 0x03, 0x95, 0x01,        // 3 bits of padding: one byte in all
        0x81, 0x03,                    // Input
        0xA4,                          // Push
        0x85, 0x02,                    // Report ID 2
        0x75, 0x10, 0x95, 0x03,        // three 16-bit fields: six bytes
        0x81, 0x02,                    // Input
        0xB4,                          // Pop: back to report 1 with 3 bits x 1
        0x91, 0x02,                    // Output of report 1: one byte
        0xFE, 0x02, 0x10, 0xAA, 0xBB,  // a long item, skipped whole
    };
    const auto summary = summarizeReportDescriptor(descriptor);
    ASSERT_TRUE(summary);
    EXPECT_TRUE(summary->usesReportIds);
    EXPECT_EQ(summary->lengths.input, 7);
    EXPECT_EQ(summary->lengths.output, 2);
}

TEST(ReportDescriptor, BrokenDescriptorsAreRejected) {
    const Bytes cases[] = {
        {0x75},                    // item data missing
        {0x27, 0x01, 0x02},        // four-byte item cut short
        {0xFE, 0x05, 0x10, 0x00},  // long item running past the end
        {0xB4},                    // Pop without Push
    };
    for (const Bytes& descriptor : cases) {
        EXPECT_FALSE(summarizeReportDescriptor(descriptor)) << descriptor.size();
    }
    const auto empty = summarizeReportDescriptor({});
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->lengths.input, 0);  // no reports at all: the port refuses it
}

TEST(ReportDescriptor, HugeFieldsSaturateInsteadOfWrapping) {
    const Bytes descriptor{0x77, 0xFF, 0xFF, 0xFF, 0xFF, 0x97, 0xFF,
                           0xFF, 0xFF, 0xFF, 0x81, 0x02, 0x81, 0x02};
    const auto summary = summarizeReportDescriptor(descriptor);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->lengths.input, 0xFFFF);
}

TEST(ReportDescriptor, SysfsPathOnlyForHidrawNodes) {
    EXPECT_EQ(reportDescriptorPath("/dev/hidraw12"), "/sys/class/hidraw/hidraw12/device/report_descriptor");
    for (const char* path : {"/dev/hidraw", "/dev/hidraw1/../../etc", "/dev/usb/hiddev0", "hidraw1x", ""}) {
        EXPECT_FALSE(reportDescriptorPath(path)) << path;
    }
}

}  // namespace
}  // namespace quorvel::testing
