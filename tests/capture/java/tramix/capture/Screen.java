package tramix.capture;

import java.io.IOException;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.file.Files;
import java.nio.file.Path;

/**
 * A screen image for the graphics stand-in: height rows of stride pixels,
 * 4 bytes each (red, green, blue, alpha), of which the first width are on
 * the screen. The pixels past width hold a marker colour, so a crop that
 * steps rows by the width instead of the stride picks them up.
 */
final class Screen {
    static final int FORMAT_RGBA_8888 = 1;
    static final int HEADER_BYTES = 20;
    static final byte PADDING = (byte) 0xEE;

    final int width;
    final int height;
    final int stride;
    final int format;
    final byte[] pixels;

    private Screen(int width, int height, int stride, int format) {
        this.width = width;
        this.height = height;
        this.stride = stride;
        this.format = format;
        this.pixels = new byte[stride * height * 4];
    }

    /** Every on-screen pixel distinct in each of its four bytes, seed shifting them all. */
    static Screen pattern(int width, int height, int stride, int seed) {
        Screen s = new Screen(width, height, stride, FORMAT_RGBA_8888);
        java.util.Arrays.fill(s.pixels, PADDING);
        for (int y = 0; y < height; y++) {
            for (int x = 0; x < width; x++) {
                int at = (y * stride + x) * 4;
                s.pixels[at] = (byte) (x * 5 + seed);
                s.pixels[at + 1] = (byte) (y * 7 + seed);
                s.pixels[at + 2] = (byte) (x * 3 + y * 11 + 1);
                s.pixels[at + 3] = (byte) (0x40 + x + y);
            }
        }
        return s;
    }

    /** The same pixels announced in another pixel format. */
    Screen withFormat(int otherFormat) {
        Screen s = new Screen(width, height, stride, otherFormat);
        System.arraycopy(pixels, 0, s.pixels, 0, pixels.length);
        return s;
    }

    /** Red, green, blue and alpha of the pixel at column x, row y. */
    byte[] rgba(int x, int y) {
        int at = (y * stride + x) * 4;
        return new byte[] {pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]};
    }

    static ByteBuffer header(int width, int height, int stride, int format) {
        ByteBuffer b = ByteBuffer.allocate(HEADER_BYTES).order(ByteOrder.LITTLE_ENDIAN);
        b.put(new byte[] {'T', 'S', 'C', 'R'}).putInt(width).putInt(height).putInt(stride);
        b.putInt(format);
        return b;
    }

    void write(Path file) throws IOException {
        ByteBuffer b = ByteBuffer.allocate(HEADER_BYTES + pixels.length).order(ByteOrder.LITTLE_ENDIAN);
        b.put(header(width, height, stride, format).array()).put(pixels);
        Files.write(file, b.array());
    }

    /**
     * The file a capture of the rectangle should give: both headers, then
     * the rectangle's rows top down as blue, green, red, alpha; the headers
     * alone (with width and height from the request) when the rectangle is
     * not on the screen.
     */
    byte[] expectedBitmap(int ux, int uy, int lx, int ly) {
        boolean onScreen = ux <= lx && uy <= ly && lx < width && ly < height;
        int w = lx - ux + 1;
        int h = ly - uy + 1;
        int imageSize = onScreen ? w * h * 4 : 0;
        ByteBuffer b = ByteBuffer.allocate(54 + imageSize).order(ByteOrder.LITTLE_ENDIAN);
        b.put(headers(w, -h, imageSize));
        for (int y = uy; onScreen && y <= ly; y++) {
            for (int x = ux; x <= lx; x++) {
                byte[] p = rgba(x, y);
                b.put(p[2]).put(p[1]).put(p[0]).put(p[3]);
            }
        }
        return b.array();
    }

    /** The 54 bytes of both headers. */
    static byte[] headers(int width, int height, int imageSize) {
        ByteBuffer b = ByteBuffer.allocate(54).order(ByteOrder.LITTLE_ENDIAN);
        b.put((byte) 'B').put((byte) 'M').putInt(54 + imageSize).putShort((short) 0);
        b.putShort((short) 0).putInt(54);
        b.putInt(40).putInt(width).putInt(height).putShort((short) 1).putShort((short) 32);
        b.putInt(0).putInt(imageSize).putInt(0).putInt(0).putInt(0).putInt(0);
        return b.array();
    }

    /** The file of a request that captured nothing. */
    static byte[] headersOnly(int width, int height) {
        return headers(width, height, 0);
    }
}
