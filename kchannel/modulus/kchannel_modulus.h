// The key agreement's fixed modulus: a 512-bit safe prime for generator 5,
// as 128 uppercase hexadecimal digits, most significant first. The channel
// and the kernel module stand-in both take it from here.
#pragma once

#define KCHANNEL_DHE_GENERATOR_TEXT "5"
#define KCHANNEL_DHE_MODULUS_TEXT                                      \
    "9FE09D9553E057F3999E89A9AF66B95EB974E00E362EA655EF12B5A7BBB9104C" \
    "8FEBA70A1B58D1219061EE13A15444A53A26A98838F68E2F8E1BDFCE9B389EEF"
