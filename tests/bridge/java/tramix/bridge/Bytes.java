package tramix.bridge;

import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;

/** A zero-filled little-endian record of fixed size, written at offsets. */
final class Bytes {
    final ByteBuffer buf;

    Bytes(int size) {
        buf = ByteBuffer.allocate(size).order(ByteOrder.LITTLE_ENDIAN);
    }

    Bytes u8(int offset, int v) {
        buf.put(offset, (byte) v);
        return this;
    }

    Bytes u16(int offset, int v) {
        buf.putShort(offset, (short) v);
        return this;
    }

    Bytes be16(int offset, int v) {
        buf.put(offset, (byte) (v >> 8));
        buf.put(offset + 1, (byte) v);
        return this;
    }

    Bytes i32(int offset, int v) {
        buf.putInt(offset, v);
        return this;
    }

    Bytes i64(int offset, long v) {
        buf.putLong(offset, v);
        return this;
    }

    Bytes raw(int offset, byte[] b) {
        for (int i = 0; i < b.length; i++) buf.put(offset + i, b[i]);
        return this;
    }

    Bytes text(int offset, String s) {
        return raw(offset, s.getBytes(StandardCharsets.ISO_8859_1));
    }

    byte[] array() {
        return buf.array();
    }

    static int i32(byte[] b, int offset) {
        return ByteBuffer.wrap(b).order(ByteOrder.LITTLE_ENDIAN).getInt(offset);
    }
}
