// Runs only inside the test guest: the cases unload and load a kernel
// module, which must never happen on the host.
#include "guest_module.h"

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (!getenv("TRAMIX_GUEST_KERNEL") || !guest::module_path() || !guest::loaded()) {
        fprintf(stderr,
                "%s: runs only in the test guest with the module loaded "
                "(tools/run-kernel-tests.sh)\n",
                argv[0]);
        return 2;
    }
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
