package com.korvane.quarntest;

/**
 * Test service stand-in: the Java caller of libpixdump. The library binds
 * one native function under both names: getImageCapture when it is loaded,
 * getScreenImage by its JNI name. Each call writes the rectangle of the
 * request to /data/log/quarn_image.bmp; nothing comes back to Java.
 */
public class QuarnMiscService {
    static {
        System.loadLibrary("pixdump");
    }

    /** Bytes of a request; longer arrays are read only this far. */
    public static final int REQUEST_BYTES = 11;

    public native void getImageCapture(byte[] request);

    public native void getScreenImage(byte[] request);

    /**
     * The request array: sub-command, screen id, the rectangle's upper x and
     * y and lower x and y (inclusive, 16-bit little-endian) and bits per
     * pixel.
     */
    public static byte[] request(int subCmd, int screenId, int upperX, int upperY, int lowerX,
            int lowerY, int bitsPerPixel) {
        byte[] r = new byte[REQUEST_BYTES];
        r[0] = (byte) subCmd;
        r[1] = (byte) screenId;
        int[] corners = {upperX, upperY, lowerX, lowerY};
        for (int i = 0; i < corners.length; i++) {
            r[2 + 2 * i] = (byte) corners[i];
            r[3 + 2 * i] = (byte) (corners[i] >> 8);
        }
        r[10] = (byte) bitsPerPixel;
        return r;
    }

    /** A request for the rectangle, sub-command 0, screen 0, 32 bits. */
    public static byte[] rectangle(int upperX, int upperY, int lowerX, int lowerY) {
        return request(0, 0, upperX, upperY, lowerX, lowerY, 32);
    }

    /** Captures one rectangle: QuarnMiscService UPPER_X UPPER_Y LOWER_X LOWER_Y. */
    public static void main(String[] args) {
        if (args.length != 4) {
            System.err.println("usage: QuarnMiscService UPPER_X UPPER_Y LOWER_X LOWER_Y");
            System.exit(2);
        }
        int[] c = new int[4];
        for (int i = 0; i < 4; i++) c[i] = Integer.parseInt(args[i]);
        new QuarnMiscService().getImageCapture(rectangle(c[0], c[1], c[2], c[3]));
    }
}
