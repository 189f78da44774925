/* AES-256-CBC through the kernel crypto API, a fresh all-zero vector for
 * every message. */
#include <crypto/skcipher.h>
#include <linux/err.h>
#include <linux/scatterlist.h>

#include "ovrel.h"

/* Allocates and keys the new transform before dropping the old one, so a failed allocation or
   setkey leaves the client's existing state as it was. */
int ovrel_cipher_key(struct ovrel_client* c, const u8* key) {
    struct crypto_sync_skcipher* tfm = crypto_alloc_sync_skcipher("cbc(aes)", 0, 0);
    int err;

    if (IS_ERR(tfm))
        return PTR_ERR(tfm);
    err = crypto_sync_skcipher_setkey(tfm, key, OVREL_KEY_LEN);
    if (err) {
        crypto_free_sync_skcipher(tfm);
        return err;
    }
    ovrel_cipher_drop(c);
    c->tfm = tfm;
    c->keyed = true;
    return 0;
}

void ovrel_cipher_drop(struct ovrel_client* c) {
    if (c->tfm)
        crypto_free_sync_skcipher(c->tfm);
    c->tfm = NULL;
    c->keyed = false;
    c->key_pending = false;
    /* Only the module's secret is zeroed; the peer value stays. */
    memzero_explicit(c->secret, sizeof(c->secret));
}

/* buf must be linearly mapped memory (kmalloc), as a scatterlist needs. */
int ovrel_cipher_run(struct ovrel_client* c, bool encrypt, u8* buf, unsigned int len) {
    /* Each call starts from a zero vector. */
    u8 iv[16] = {0};
    struct scatterlist sg;
    int err;

    /* Refuses a client without a key, or a length that is not a multiple of the 16-byte block; a
       length of 0 passes. */
    if (!c->keyed || len % 16)
        return -EINVAL;
    {
        SYNC_SKCIPHER_REQUEST_ON_STACK(req, c->tfm);
        sg_init_one(&sg, buf, len);
        skcipher_request_set_sync_tfm(req, c->tfm);
        skcipher_request_set_callback(req, 0, NULL, NULL);
        /* Source and destination are the same list, so buf is transformed in place. */
        skcipher_request_set_crypt(req, &sg, &sg, len, iv);
        err = encrypt ? crypto_skcipher_encrypt(req) : crypto_skcipher_decrypt(req);
        skcipher_request_zero(req);
    }
    return err;
}
