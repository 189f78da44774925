// A test whose property reads come from a property file of its own.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <string>

class PropertyFileTest : public ::testing::Test {
   protected:
    void SetUp() override {
        char pattern[] = "/tmp/propsXXXXXX";
        int fd = mkstemp(pattern);
        ASSERT_GE(fd, 0);
        close(fd);
        path = pattern;
        setenv("ANDROID_PROPERTY_FILE", path.c_str(), 1);
    }
    void TearDown() override {
        unsetenv("ANDROID_PROPERTY_FILE");
        unlink(path.c_str());
    }
    // Replaces the whole file with "key=value" lines.
    void set_properties(const std::string& text) const { std::ofstream(path) << text; }

    std::string path;
};
