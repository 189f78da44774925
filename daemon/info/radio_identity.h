// The protected radio identity store: AES-128-CBC files holding the IMSI
// and IMEI, read and deciphered for "AT+CIMI", "AT+GSN", "AT+CGSN" and
// "AT+IMEINUM".
#pragma once

// Enciphers (direction not 0) or deciphers (direction 0) count bytes of in
// into out with AES-128-CBC under the key and IV files (zero bytes where they
// are missing or short), through OpenSSL's AES_cbc_encrypt. A last partial
// block is taken as filled with zero bytes: enciphering reads only count
// bytes of in and writes that block whole to out; deciphering reads it whole
// from in (callers pass a buffer that is zero past count) and writes only
// count bytes. in and out have room for count rounded up to whole blocks.
// 1 after the operation; -1 or -2 when the key schedule cannot be set up for
// enciphering or deciphering.
int radio_aes_crypt(const unsigned char* in, unsigned char* out, int count, int direction);

// Deciphers the first file of mask that opens (bits 2, 4, 8, 16, 32, 64 in
// that order; at most its first 32 bytes) into destination (at least 33
// bytes) as text ending in a zero. The text's length; 0 when no file of the
// mask opens or destination is null.
int read_radio_identity(char* destination, int mask);
