package tramix.bridge;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotEquals;
import static org.junit.Assert.assertTrue;

import com.ovrelnet.android.core.cea.CEAAdapterImpl;
import java.util.Arrays;
import org.junit.Test;

/** The records of libkbridge.1 that differ from version 2.5, byte for byte: n6 and n11. */
public class V1RequestRecordsTest extends AdapterFixture {

    /** The arguments of one version-1 n6 call; each test changes what it is about. */
    static final class Action {
        int p1 = 0x11223344, p2 = 0x55667788, p3 = 0x1A2B3, p4 = 0xC4D5, p5 = -5, p6 = 0x7E7F8;
        boolean[] options = {true, true, true, true, true, true, true};
        int p14 = 0x0BADCAFE;
        int[] groupA = {1, 2, 3, 4};
        int[] groupB = {5, 6, 7, 8};
        int p23 = 0x1234, p24 = 0x5678, p25 = 0x1FE;
        String p26 = "abc";
        int p27 = 77;
        String p30 = "h\u00e9llo";  // six bytes in UTF-8
        int p33 = 0x3BEEF, p35 = 5;
        int[] types = {CEAAdapterImpl.i13, CEAAdapterImpl.i14, CEAAdapterImpl.i13};
        int[] actions = {CEAAdapterImpl.i1, CEAAdapterImpl.i1, CEAAdapterImpl.i1};
        int[] valueO = {7, 7, 7};
        int[] valueQ = {9, 9, 9};
        int count = 3;

        boolean send() {
            return adapter.n6(p1, p2, p3, p4, p5, p6, options[0], options[1], options[2],
                    options[3], options[4], options[5], options[6], p14, groupA[0], groupA[1],
                    groupA[2], groupA[3], groupB[0], groupB[1], groupB[2], groupB[3], p23, p24,
                    p25, p26, p27, count, types, p30, actions, valueO, p33, valueQ, p35);
        }
    }

    static byte[] sentAction(Action a) {
        assertTrue(a.send());
        return head(onlyRecord(true, 7), 106);
    }

    @Test
    public void actionRecordWithMergedEntry() {
        // i13, i14 and i13 with the same action, O and Q: one entry, type bits 0x03.
        byte[] got = sentAction(new Action());
        Bytes want = new Bytes(106)
                .u16(0, 0xA2B3).u16(2, 0xC4D5).i32(4, 0x0BADCAFE).u16(8, 0xBEEF)
                .u16(10, 0x01 | 0x02 | 0x04 | 0x10 | 0x40 | 0x80).u8(12, 0xFE).u8(13, 0x03)
                .u16(14, 0xE7F8).i32(16, -5).raw(20, new byte[] {1, 2, 3, 4, 5, 6, 7, 8})
                .be16(28, 0x1234).be16(30, 0x5678).i32(32, 77).u16(36, 3).u16(38, 6)
                .i32(52, 5).u8(56, 0xEF).i32(66, 0x11223344).i32(70, 0x55667788)
                .u8(74, 0x03).u8(75, 1).u16(78, 9).u16(80, 7);
        int addr26 = Bytes.i32(got, 40), addr30 = Bytes.i32(got, 44);
        assertNotEquals(0, addr26);
        assertNotEquals(0, addr30);
        want.i32(40, addr26).i32(44, addr30);
        assertArrayEquals(want.array(), got);
    }

    @Test
    public void actionPresenceBits() {
        Action a = new Action();
        a.p23 = 0;
        a.p24 = 0x1234;
        a.p27 = -1;
        a.p35 = 0;
        a.groupA = new int[] {0, 0, 0, 0};
        a.p26 = "";
        a.p30 = null;
        a.options = new boolean[] {false, true, false, false, false, false, true};
        byte[] got = sentAction(a);
        assertEquals(0, got[10]);
        assertEquals(0, got[11]);
        for (int off = 20; off < 24; off++) assertEquals("offset " + off, 0, got[off]);
        for (int off = 28; off < 56; off++) assertEquals("offset " + off, 0, got[off]);
        assertArrayEquals(new byte[] {5, 6, 7, 8}, Arrays.copyOfRange(got, 24, 28));
        assertEquals(0x82, got[56] & 0xFF);
    }

    @Test
    public void actionEntriesAndTypeBits() {
        // Every type constant gives its bit, any other value 0 without failing; a Q
        // outside 16 bits matches no entry, not even its twin.
        Action a = new Action();
        a.count = 5;
        a.types = new int[] {CEAAdapterImpl.i15, CEAAdapterImpl.i17, 4242, CEAAdapterImpl.i16,
                             CEAAdapterImpl.i16, CEAAdapterImpl.i13};
        a.actions = new int[] {CEAAdapterImpl.i5, CEAAdapterImpl.i5, CEAAdapterImpl.i2,
                               CEAAdapterImpl.i3, CEAAdapterImpl.i3, CEAAdapterImpl.i4};
        a.valueQ = new int[] {1, 1, 2, 70000, 70000, 5};
        a.valueO = new int[] {1, 1, 2, 3, 3, 5};
        Bytes want = new Bytes(32)
                .u8(0, 0x84).u8(1, 6).u16(4, 1).u16(6, 1)          // i15 and i17, action i5
                .u8(8, 0).u8(9, 2).u16(12, 2).u16(14, 2)           // no type bit, action i2
                .u8(16, 0x08).u8(17, 3).u16(20, 70000).u16(22, 3)  // i16, Q 70000
                .u8(24, 0x08).u8(25, 3).u16(28, 70000).u16(30, 3); // its twin
        byte[] got = sentAction(a);
        assertEquals(0x8C, got[13] & 0xFF);
        assertArrayEquals(want.array(), Arrays.copyOfRange(got, 74, 106));
        module.reset();

        a.count = 6;
        assertFalse("a fifth entry fails the request", a.send());
        assertNothingSent();
    }

    @Test
    public void actionRequestsThatFail() {
        Action bad = new Action();
        bad.actions = new int[] {CEAAdapterImpl.i1, 4242, CEAAdapterImpl.i1};
        assertFalse("an action value without kernel code", bad.send());
        Action shortArray = new Action();
        shortArray.valueQ = new int[] {9, 9};
        assertFalse("an array shorter than the count", shortArray.send());
        Action nullArray = new Action();
        nullArray.types = null;
        assertFalse("a null array", nullArray.send());
        assertNothingSent();
    }

    @Test
    public void nameTable() {
        // 32 names fill the whole 612-byte record; type constants give their bits.
        int[] constants = {CEAAdapterImpl.i13, CEAAdapterImpl.i14, CEAAdapterImpl.i15,
                           CEAAdapterImpl.i16, CEAAdapterImpl.i17, 1234};
        int[] bitsOf = {0x01, 0x02, 0x04, 0x08, 0x80, 0};
        String[] names = new String[32];
        int[] types = new int[32];
        Bytes want = new Bytes(612).i32(0, 32);
        for (int i = 0; i < 32; i++) {
            names[i] = i == 31 ? "abcdefghijklmnopqrst" : "name" + i;
            types[i] = constants[i % constants.length];
            int e = 4 + 19 * i;
            want.u8(e, bitsOf[i % bitsOf.length]).u8(e + 1, names[i].length())
                    .text(e + 2, names[i].substring(0, Math.min(16, names[i].length())));
        }
        assertTrue(adapter.n11(32, names, types));
        assertArrayEquals(want.array(), head(onlyRecord(true, 9), 612));
        module.reset();

        assertFalse("33 names", adapter.n11(33, new String[33], new int[33]));
        assertNothingSent();
    }
}
