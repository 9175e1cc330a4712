#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Hands a JUCE application's command line (program name first) to GoogleTest, which reads its
// own flags from it. GoogleTest takes the flags out by shifting the list, terminator included,
// so the list it gets ends with a null pointer; it keeps copies of what it needs.
inline void initGoogleTest (std::vector<std::string> arguments)
{
    std::vector<char*> argv;

    for (auto& argument : arguments)
        argv.push_back (argument.data());

    int argc = (int) argv.size();
    argv.push_back (nullptr);
    ::testing::InitGoogleTest (&argc, argv.data());
}
