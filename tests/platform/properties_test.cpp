// Property reads as the device's programs see them.
#include <cutils/properties.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "property_file_fixture.h"

namespace {

using PropertiesTest = PropertyFileTest;

struct GetCase {
    const char* name;
    const char* file;
    const char* key;
    const char* fallback;
    std::string value;
};

const std::string long_value(120, 'v');

const GetCase get_cases[] = {
    {"set", "ro.a=1\nro.b=two words\n", "ro.b", "d", "two words"},
    {"unset_takes_default", "ro.a=1\n", "ro.b", "d", "d"},
    {"empty_takes_default", "ro.b=\n", "ro.b", "d", "d"},
    {"unset_without_default", "ro.a=1\n", "ro.b", nullptr, ""},
    {"last_line_wins", "ro.b=1\nro.b=2\n", "ro.b", nullptr, "2"},
    {"key_is_whole", "ro.bb=1\n", "ro.b", nullptr, ""},
    {"name_is_whole", "ro.b=1\n", "ro.bb", nullptr, ""},
    {"line_without_equals", "ro.b\nro.c=1\n", "ro.b", nullptr, ""},
    {"value_keeps_equals", "ro.b=x=y\n", "ro.b", nullptr, "x=y"},
    {"last_line_without_newline", "ro.b=end", "ro.b", nullptr, "end"},
};

TEST_F(PropertiesTest, ValueOrDefaultWithItsLength) {
    for (const GetCase& c : get_cases) {
        set_properties(c.file);
        char value[PROPERTY_VALUE_MAX] = {};
        int n = property_get(c.key, value, c.fallback);
        EXPECT_EQ(std::string(value), c.value) << c.name;
        EXPECT_EQ(n, static_cast<int>(c.value.size())) << c.name;
    }
}

TEST_F(PropertiesTest, LongValuesAndDefaultsAreCutTo91Characters) {
    set_properties("ro.long=" + long_value + "\n");
    char value[PROPERTY_VALUE_MAX];
    memset(value, 0x55, sizeof(value));
    EXPECT_EQ(property_get("ro.long", value, nullptr), 91);
    EXPECT_EQ(std::string(value), long_value.substr(0, 91));
    EXPECT_EQ(property_get("ro.none", value, long_value.c_str()), 91);
    EXPECT_EQ(value[91], 0);
}

TEST_F(PropertiesTest, FileIsReadAfreshOnEveryCall) {
    char value[PROPERTY_VALUE_MAX] = {};
    set_properties("ro.x=old\n");
    property_get("ro.x", value, nullptr);
    EXPECT_STREQ(value, "old");
    set_properties("ro.x=new\n");
    property_get("ro.x", value, nullptr);
    EXPECT_STREQ(value, "new");
    unlink(path.c_str());
    EXPECT_EQ(property_get("ro.x", value, "gone"), 4);
    EXPECT_STREQ(value, "gone");
}

}  // namespace
