// Program entry of tramix: arguments and environment are not used.
#include "start_up.h"

int main() {
    return tramix_main();
}
