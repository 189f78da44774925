package tramix.bridge;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertNull;

import com.ovrelnet.android.core.cea.CEAAdapterImpl;
import com.ovrelnet.client.core.cea.CEAMessage;
import java.util.Arrays;
import org.junit.Test;

/**
 * The events of libkbridge.1 that differ from version 2.5 (event type 6 and
 * the action report, with type bits), and the shared dispatch through them.
 */
public class V1EventDecodingTest extends AdapterFixture {

    static Bytes stateEvent(int type, int flags, byte[] text) {
        return new Bytes(288).i32(0, 0x5A5A5A5A).i32(4, -44).be16(8, 0xF107).be16(10, 0x8105)
                .u8(12, 0xF1).u8(13, 2).u8(14, 3).u8(15, 0x84)
                .i32(16, 0x80000001).i32(20, 0xFFFFFFFF).i32(24, 0x13131313)
                .raw(28, text).u8(284, type).u8(285, 0x7F).u16(286, flags);
    }

    @Test
    public void stateEventArguments() {
        byte[] text = {'a', 'b', 'c', (byte) 0xE9, 'e'};
        CEAMessage m = decode(6, stateEvent(0x80, 0x01, text).array());
        assertEquals("m1", m.method);
        Object[] want = {0xF1, 2, 3, 0x84, 0x8105, "abc?e", 0xFFFFFFFFL, 0x80000001L, -44,
                         CEAAdapterImpl.i7, 0x13131313, CEAAdapterImpl.i17};
        assertEquals(want.length, m.argCount());
        for (int n = 1; n <= want.length; n++) assertEquals("argument " + n, want[n - 1], m.arg(n));
    }

    @Test
    public void stateEventTypesAndFlags() {
        // type bit -> argument 12; anything but the five bits gives i12
        int[][] types = {
            {0x01, CEAAdapterImpl.i13}, {0x02, CEAAdapterImpl.i14}, {0x04, CEAAdapterImpl.i15},
            {0x08, CEAAdapterImpl.i16}, {0x80, CEAAdapterImpl.i17}, {0x10, CEAAdapterImpl.i12},
            {0x00, CEAAdapterImpl.i12}, {0x03, CEAAdapterImpl.i12}, {0xFF, CEAAdapterImpl.i12},
        };
        for (int[] t : types) {
            CEAMessage m = decode(6, stateEvent(t[0], 0, new byte[] {'x'}).array());
            assertEquals("type " + t[0], t[1], m.intArg(12));
        }
        // 16 flag bits -> argument 10; bit 0 wins over bit 1, the others count for nothing
        int[][] flags = {
            {0x0000, CEAAdapterImpl.i6}, {0x0001, CEAAdapterImpl.i7}, {0x0002, CEAAdapterImpl.i8},
            {0x0003, CEAAdapterImpl.i7}, {0xFFFC, CEAAdapterImpl.i6}, {0x0102, CEAAdapterImpl.i8},
        };
        for (int[] f : flags) {
            CEAMessage m = decode(6, stateEvent(1, f[0], new byte[] {'x'}).array());
            assertEquals("flags " + f[0], f[1], m.intArg(10));
        }
    }

    @Test
    public void stateEventTexts() {
        assertNull("an empty text is null", decode(6, stateEvent(1, 0, new byte[0]).array()).arg(6));
        // A text that fills its 256 bytes stops there, before the type byte that follows.
        byte[] full = new byte[256];
        Arrays.fill(full, (byte) 'q');
        full[255] = (byte) 0xFF;
        String got = decode(6, stateEvent(0x41, 0x4141, full).array()).stringArg(6);
        assertEquals(256, got.length());
        assertEquals("qq?", got.substring(253));
    }

    static Bytes actionReport(int subtype, int type, int count, int[][] entries, byte[] text) {
        Bytes b = new Bytes(336).u8(0, subtype).u8(1, type)
                .i32(8, 0x22222222).i32(12, -3).i32(16, 0x44444444).i32(20, 0x7FFFFFFF)
                .raw(24, new byte[] {(byte) 0xA0, (byte) 0xA1, (byte) 0xA2, (byte) 0xA3,
                                     (byte) 0xB0, (byte) 0xB1, (byte) 0xB2, (byte) 0xB3})
                .be16(32, 0x8032).be16(34, 0x0034).u8(36, count).u8(37, 0xFF).raw(78, text);
        for (int k = 0; k < entries.length; k++) {
            b.u16(38 + 4 * k, entries[k][0]).u8(40 + 4 * k, entries[k][1]);
        }
        return b;
    }

    @Test
    public void actionReportArguments() {
        int[][] entries = {{0xFFFF, 1}, {2, 2}, {6, 6}, {9, 9}};
        byte[] text = {'r', (byte) 0x80, 't'};
        int[][] types = {{0x04, CEAAdapterImpl.i15}, {0x00, CEAAdapterImpl.i12},
                         {0x40, CEAAdapterImpl.i12}};
        for (int subtype : new int[] {1, 2, 3, 4, 5, 13, 14}) {
            for (int[] t : types) {
                CEAMessage m = decode(7, actionReport(subtype, t[0], 4, entries, text).array());
                assertEquals("m21", m.method);
                assertEquals(19, m.argCount());
                Object[] want = {t[1], 0x22222222, -3, 0x44444444, 0x7FFFFFFF, "r?t",
                                 0xA0, 0xA1, 0xA2, 0xA3, 0xB0, 0xB1, 0xB2, 0xB3, 0x8032, 0x0034};
                for (int n = 1; n <= 16; n++) {
                    assertEquals("subtype " + subtype + " argument " + n, want[n - 1], m.arg(n));
                }
                assertArrayEquals(new int[] {0xFFFF, 2, 6, 9}, m.intsArg(17));
                assertArrayEquals(new int[] {CEAAdapterImpl.i1, CEAAdapterImpl.i2,
                                             CEAAdapterImpl.i5, 9}, m.intsArg(18));
                assertEquals(4, m.intArg(19));
            }
        }
        CEAMessage none = decode(7, actionReport(1, 1, 0, new int[0][], new byte[0]).array());
        assertNull(none.arg(6));
        assertNull(none.arg(17));
        assertNull(none.arg(18));
        assertEquals(0, none.intArg(19));
    }

    @Test
    public void sharedDispatch() {
        assertEquals("m15(hello)", decode(2, new Bytes(10).text(0, "hello").array()).toString());
        assertEquals("m14(" + CEAAdapterImpl.i10 + ")", decode(4, new byte[0]).toString());
        assertEquals("m17(-123456)", decode(8, new Bytes(4).i32(0, -123456).array()).toString());
        assertEquals("m20(-9, 260, ten)",
                decode(10, new Bytes(264).i32(0, -9).text(4, "ten").i32(260, 260).array())
                        .toString());
        assertEquals("m18(7, 5)", decode(9999, new Bytes(4).i32(0, 7).array()).toString());
        assertEquals("m3", decode(7, new byte[] {6}).method);
        assertNull(decode(7, new byte[] {9}));
        assertNull(decode(11, new byte[] {1, 2, 3, 4}));
    }
}
