/* Diffie-Hellman over the channel's 512-bit safe prime with the kernel's
 * multi-precision library; the AES key is the first 32 bytes of the shared
 * value in its 65-byte big-endian form. */
#include <linux/kernel.h>
#include <linux/kthread.h>
#include <linux/mpi.h>
#include <linux/mutex.h>
#include <linux/random.h>
#include <linux/sched.h>
#include <linux/string.h>
#include <linux/wait.h>

#include "kchannel_modulus.h"
#include "ovrel.h"

/* The modulus and generator of the handlers (under ovrel_lock); the keys
 * thread makes its own from the same bytes. */
static MPI ovrel_p, ovrel_g;
static u8 ovrel_p_bytes[OVREL_DH_LEN];
/* p - 2 in 65 bytes, the largest public value accepted from a peer. */
static u8 ovrel_p_minus_2[OVREL_DH_LEN];

/* The next key pair, drawn ahead by ovrel_keys_thread. */
static struct task_struct* ovrel_keys_task;
static DECLARE_WAIT_QUEUE_HEAD(ovrel_keys_wait);
static DEFINE_MUTEX(ovrel_keys_lock);
static bool ovrel_next_ready;
static u8 ovrel_next_secret[OVREL_DH_LEN - 1];
static u8 ovrel_next_public[OVREL_DH_LEN];
static int ovrel_keys_thread(void* unused);

int ovrel_dh_init(void) {
    static const char text[] = KCHANNEL_DHE_MODULUS_TEXT;
    u8 p[OVREL_DH_LEN] = {0};
    u8 g = 5;
    int i;

    BUILD_BUG_ON(sizeof(text) != 129);
    if (hex2bin(p + 1, text, 64))
        return -EINVAL;
    memcpy(ovrel_p_bytes, p, OVREL_DH_LEN);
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
    /* Without the thread every handshake draws its own pair. */
    ovrel_keys_task = kthread_run(ovrel_keys_thread, NULL, "ovrel_keys");
    if (IS_ERR(ovrel_keys_task))
        ovrel_keys_task = NULL;
    return 0;
}

void ovrel_dh_exit(void) {
    if (ovrel_keys_task)
        kthread_stop(ovrel_keys_task);
    ovrel_keys_task = NULL;
    WRITE_ONCE(ovrel_next_ready, false);
    memzero_explicit(ovrel_next_secret, sizeof(ovrel_next_secret));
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

/* A secret of 64 random bytes and g to its power modulo p. */
static int ovrel_dh_draw(MPI g, MPI p, u8* secret, u8* own_public) {
    MPI x, pub;
    int err = -ENOMEM;

    get_random_bytes(secret, OVREL_DH_LEN - 1);
    x = mpi_read_raw_data(secret, OVREL_DH_LEN - 1);
    pub = mpi_alloc(0);
    if (x && pub)
        err = mpi_powm(pub, g, x, p);
    if (!err)
        err = ovrel_dh_bytes(pub, own_public);
    if (err)
        memzero_explicit(secret, OVREL_DH_LEN - 1);
    mpi_free(x);
    mpi_free(pub);
    return err;
}

/* Keeps one key pair drawn, at the lowest priority: it runs when nothing
 * else wants the CPU, never in a handshake's way. */
static int ovrel_keys_thread(void* unused) {
    static const u8 five = 5;
    u8 secret[OVREL_DH_LEN - 1];
    u8 pub[OVREL_DH_LEN];
    MPI p = mpi_read_raw_data(ovrel_p_bytes, OVREL_DH_LEN);
    MPI g = mpi_read_raw_data(&five, 1);

    sched_set_normal(current, MAX_NICE);
    while (p && g && !kthread_should_stop()) {
        wait_event_interruptible(ovrel_keys_wait,
                                 !READ_ONCE(ovrel_next_ready) || kthread_should_stop());
        if (kthread_should_stop())
            break;
        if (ovrel_dh_draw(g, p, secret, pub)) {
            schedule_timeout_interruptible(HZ); /* handshakes draw their own meanwhile */
            continue;
        }
        mutex_lock(&ovrel_keys_lock);
        if (!ovrel_next_ready) {
            memcpy(ovrel_next_secret, secret, sizeof(secret));
            memcpy(ovrel_next_public, pub, sizeof(pub));
            WRITE_ONCE(ovrel_next_ready, true);
        }
        mutex_unlock(&ovrel_keys_lock);
        memzero_explicit(secret, sizeof(secret));
    }
    /* Without its numbers the thread has nothing to do: it waits to be stopped. */
    while (!kthread_should_stop()) {
        set_current_state(TASK_INTERRUPTIBLE);
        if (!kthread_should_stop())
            schedule();
        __set_current_state(TASK_RUNNING);
    }
    mpi_free(p);
    mpi_free(g);
    return 0;
}

bool ovrel_dh_next_ready(void) {
    return READ_ONCE(ovrel_next_ready);
}

int ovrel_dh_answer(const u8* peer, u8* secret, u8* own_public) {
    bool taken = false;

    if (!ovrel_dh_valid(peer))
        return -EINVAL;
    mutex_lock(&ovrel_keys_lock);
    if (ovrel_next_ready) {
        memcpy(secret, ovrel_next_secret, OVREL_DH_LEN - 1);
        memcpy(own_public, ovrel_next_public, OVREL_DH_LEN);
        memzero_explicit(ovrel_next_secret, sizeof(ovrel_next_secret));
        WRITE_ONCE(ovrel_next_ready, false);
        taken = true;
    }
    mutex_unlock(&ovrel_keys_lock);
    if (!taken)
        return ovrel_dh_draw(ovrel_g, ovrel_p, secret, own_public);
    wake_up(&ovrel_keys_wait);
    return 0;
}

int ovrel_dh_key(const u8* secret, const u8* peer, u8* key) {
    u8 shared_bytes[OVREL_DH_LEN];
    MPI x, y, shared;
    int err = -ENOMEM;

    x = mpi_read_raw_data(secret, OVREL_DH_LEN - 1);
    y = mpi_read_raw_data(peer, OVREL_DH_LEN);
    shared = mpi_alloc(0);
    if (x && y && shared)
        err = mpi_powm(shared, y, x, ovrel_p);
    if (!err)
        err = ovrel_dh_bytes(shared, shared_bytes);
    if (!err)
        memcpy(key, shared_bytes, OVREL_KEY_LEN);
    memzero_explicit(shared_bytes, sizeof(shared_bytes));
    mpi_free(x);
    mpi_free(y);
    mpi_free(shared);
    return err;
}
