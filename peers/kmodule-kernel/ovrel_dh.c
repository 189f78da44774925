/* Diffie-Hellman over the channel's 512-bit safe prime with the kernel's
 * multi-precision library; the AES key is the first 32 bytes of the shared
 * value in its 65-byte big-endian form. */
#include <linux/kernel.h>
#include <linux/mpi.h>
#include <linux/random.h>
#include <linux/string.h>

#include "kchannel_modulus.h"
#include "ovrel.h"

static MPI ovrel_p, ovrel_g;
/* p - 2 in 65 bytes, the largest public value accepted from a peer. */
static u8 ovrel_p_minus_2[OVREL_DH_LEN];

int ovrel_dh_init(void) {
    static const char text[] = KCHANNEL_DHE_MODULUS_TEXT;
    u8 p[OVREL_DH_LEN] = {0};
    u8 g = 5;
    int i;

    BUILD_BUG_ON(sizeof(text) != 129);
    if (hex2bin(p + 1, text, 64))
        return -EINVAL;
    memcpy(ovrel_p_minus_2, p, OVREL_DH_LEN);
    for (i = OVREL_DH_LEN - 1; i >= 0; i--) { /* subtract 2, borrowing */
        unsigned int sub = i == OVREL_DH_LEN - 1 ? 2 : 1;
        bool borrow = ovrel_p_minus_2[i] < sub;
        ovrel_p_minus_2[i] -= sub;
        if (!borrow)
            break;
    }
    ovrel_p = mpi_read_raw_data(p, OVREL_DH_LEN);
    ovrel_g = mpi_read_raw_data(&g, 1);
    if (!ovrel_p || !ovrel_g) {
        ovrel_dh_exit();
        return -ENOMEM;
    }
    return 0;
}

void ovrel_dh_exit(void) {
    mpi_free(ovrel_p);
    mpi_free(ovrel_g);
    ovrel_p = NULL;
    ovrel_g = NULL;
}

/* The value in 65 big-endian bytes, leading zeros included. */
static int ovrel_dh_bytes(MPI v, u8* out) {
    u8 tmp[OVREL_DH_LEN];
    unsigned int n = 0;
    int err = mpi_read_buffer(v, tmp, sizeof(tmp), &n, NULL);

    if (err)
        return err;
    memset(out, 0, OVREL_DH_LEN);
    memcpy(out + OVREL_DH_LEN - n, tmp, n);
    return 0;
}

static bool ovrel_dh_valid(const u8* peer) {
    int i;
    bool above_one = peer[OVREL_DH_LEN - 1] > 1;

    for (i = 0; i < OVREL_DH_LEN - 1 && !above_one; i++) above_one = peer[i] != 0;
    return above_one && memcmp(peer, ovrel_p_minus_2, OVREL_DH_LEN) <= 0;
}

int ovrel_dh_answer(const u8* peer, u8* own_public, u8* key) {
    u8 secret[OVREL_DH_LEN - 1];
    u8 shared_bytes[OVREL_DH_LEN];
    MPI x = NULL, y = NULL, pub = NULL, shared = NULL;
    int err = -ENOMEM;

    if (!ovrel_dh_valid(peer))
        return -EINVAL;
    get_random_bytes(secret, sizeof(secret));
    x = mpi_read_raw_data(secret, sizeof(secret));
    y = mpi_read_raw_data(peer, OVREL_DH_LEN);
    pub = mpi_alloc(0);
    shared = mpi_alloc(0);
    if (!x || !y || !pub || !shared)
        goto out;
    err = mpi_powm(pub, ovrel_g, x, ovrel_p);
    if (!err)
        err = mpi_powm(shared, y, x, ovrel_p);
    if (!err)
        err = ovrel_dh_bytes(pub, own_public);
    if (!err)
        err = ovrel_dh_bytes(shared, shared_bytes);
    if (!err)
        memcpy(key, shared_bytes, OVREL_KEY_LEN);
    memzero_explicit(shared_bytes, sizeof(shared_bytes));
out:
    memzero_explicit(secret, sizeof(secret));
    mpi_free(x);
    mpi_free(y);
    mpi_free(pub);
    mpi_free(shared);
    return err;
}
