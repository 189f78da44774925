// The protected radio identity store: AES-128-CBC files holding the IMSI
// and IMEI, read and deciphered for "AT+CIMI", "AT+GSN", "AT+CGSN" and
// "AT+IMEINUM".
#pragma once

// Enciphers (direction 1) or deciphers (direction 0) count bytes of in into
// out with the store's key and IV; count is a multiple of 16. The number of
// bytes written, or a negative result on failure.
int radio_aes_crypt(const unsigned char* in, unsigned char* out, int count, int direction);

// Reads the identity selected by mask from the store into destination, as
// text ending in a zero. The identity's length, or a negative result.
int read_radio_identity(char* destination, int mask);
