package tramix.bridge;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNotEquals;
import static org.junit.Assert.assertTrue;

import com.ovrelnet.android.core.cea.CEAAdapterImpl;
import java.nio.charset.StandardCharsets;
import java.util.List;
import org.junit.Test;

/** Every request native's record, byte for byte, as the module decrypts it. */
public class RequestRecordsTest extends AdapterFixture {

    // ---- n6: the action record ----

    /** The arguments of one n6 call; each test changes what it is about. */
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
        int p34 = 0x3BEEF, p36 = 5;
        int[] bits = {3, 5, 7};
        int[] attrs = {CEAAdapterImpl.i18, CEAAdapterImpl.i19, 42};
        int[] actions = {CEAAdapterImpl.i1, CEAAdapterImpl.i1, CEAAdapterImpl.i1};
        int[] valueO = {7, 7, 7};
        int[] valueQ = {9, 9, 9};
        int count = 3;

        boolean send() {
            return adapter.n6(p1, p2, p3, p4, p5, p6, options[0], options[1], options[2],
                    options[3], options[4], options[5], options[6], p14, groupA[0], groupA[1],
                    groupA[2], groupA[3], groupB[0], groupB[1], groupB[2], groupB[3], p23, p24,
                    p25, p26, p27, count, bits, p30, attrs, actions, valueO, p34, valueQ, p36);
        }
    }

    static byte[] sentAction(Action a) {
        assertTrue(a.send());
        return head(onlyRecord(true, 7), 121);
    }

    @Test
    public void actionRecordWithMergedEntry() {
        Action a = new Action();
        byte[] got = sentAction(a);
        Bytes want = new Bytes(121)
                .u16(0, 0xA2B3).u16(2, 0xC4D5).i32(4, 0x0BADCAFE).u16(8, 0xBEEF)
                .u16(10, 0x01 | 0x02 | 0x04 | 0x10 | 0x40 | 0x80).u8(12, 0xFE)
                .i32(13, 0xA8).u16(17, 0xE7F8).i32(19, -5)
                .raw(23, new byte[] {1, 2, 3, 4, 5, 6, 7, 8})
                .be16(31, 0x1234).be16(33, 0x5678).i32(35, 77)
                .u16(39, 3).u16(41, 6)
                .i32(55, 5).u8(59, 0xEF).i32(69, 0x11223344).i32(73, 0x55667788)
                // one entry: mask 0xA8, action code 1, attribute bits 1|2|3, Q 9, O 7
                .i32(77, 0xA8).u8(81, 1).u8(82, 3).u16(84, 9).u16(86, 7);
        // The two addresses are those of the strings in this process: present, so not zero.
        int addr26 = Bytes.i32(got, 43), addr30 = Bytes.i32(got, 47);
        assertNotEquals(0, addr26);
        assertNotEquals(0, addr30);
        want.i32(43, addr26).i32(47, addr30);
        assertArrayEquals(want.array(), got);
    }

    @Test
    public void actionPresenceBits() {
        // P23 0 clears offsets 31 to 34 even with P24 set; P27 -1 and P36 0 are absent;
        // group A zero has no bit while group B still goes out; "" and null strings are absent.
        Action a = new Action();
        a.p23 = 0;
        a.p24 = 0x1234;
        a.p27 = -1;
        a.p36 = 0;
        a.groupA = new int[] {0, 0, 0, 0};
        a.p26 = "";
        a.p30 = null;
        a.options = new boolean[] {false, true, false, false, false, false, true};
        byte[] got = sentAction(a);
        assertEquals(0, got[10] & 0xFF);
        assertEquals(0, got[11]);
        for (int off : new int[] {23, 24, 25, 26, 31, 32, 33, 34, 35, 36, 37, 38, 39, 40, 41, 42,
                                  43, 44, 45, 46, 47, 48, 49, 50, 55, 56, 57, 58}) {
            assertEquals("offset " + off, 0, got[off]);
        }
        assertArrayEquals(new byte[] {5, 6, 7, 8}, java.util.Arrays.copyOfRange(got, 27, 31));
        assertEquals(0x82, got[59] & 0xFF);
    }

    @Test
    public void actionEntriesAndMasks() {
        // Bit indexes 0 and 31 give their bits, 32, 40, 255 and -1 none; entries are made
        // per (action, Q, O); a Q outside 16 bits matches no entry, not even its twin.
        Action a = new Action();
        a.count = 7;
        a.bits = new int[] {0, 31, 40, 32, 255, -1, 4};
        a.attrs = new int[] {CEAAdapterImpl.i19, CEAAdapterImpl.i18, 0, 0, 0, 0, 0};
        a.actions = new int[] {CEAAdapterImpl.i5, CEAAdapterImpl.i2, CEAAdapterImpl.i5,
                               CEAAdapterImpl.i3, CEAAdapterImpl.i3, CEAAdapterImpl.i4,
                               CEAAdapterImpl.i4};
        a.valueQ = new int[] {1, 1, 1, 2, 2, 70000, 70000};
        a.valueO = new int[] {1, 1, 1, 2, 2, 3, 3};
        Bytes want = new Bytes(44)
                .i32(0, 1).u8(4, 6).u8(5, 2 | 3).u16(7, 1).u16(9, 1)               // i5 twice
                .i32(11, 0x80000000).u8(15, 2).u8(16, 1).u16(18, 1).u16(20, 1)    // i2
                .i32(22, 0).u8(26, 3).u8(27, 3).u16(29, 2).u16(31, 2)             // i3 twice
                .i32(33, 0).u8(37, 4).u8(38, 3).u16(40, 70000).u16(42, 3);        // i4, Q 70000
        a.count = 6;
        byte[] got = sentAction(a);
        assertEquals(0x80000001, Bytes.i32(got, 13));
        assertArrayEquals(want.array(), java.util.Arrays.copyOfRange(got, 77, 121));
        module.reset();
        // The seventh element (i4, Q 70000) matches nothing and would need a fifth slot.
        a.count = 7;
        assertFalse("a fifth entry fails the request", a.send());
        assertNothingSent();
    }

    @Test
    public void actionRequestsThatFail() {
        Action bad = new Action();
        bad.actions = new int[] {CEAAdapterImpl.i1, 4242, CEAAdapterImpl.i1};
        assertFalse("an action value without kernel code", bad.send());
        assertNothingSent();

        Action shortArray = new Action();
        shortArray.valueQ = new int[] {9, 9};
        assertFalse("an array shorter than the count", shortArray.send());
        assertNothingSent();

        Action nullArray = new Action();
        nullArray.bits = null;
        assertFalse("a null array", nullArray.send());
        assertNothingSent();

        Action none = new Action();
        none.count = 0;
        none.bits = new int[0];
        byte[] got = sentAction(none);
        assertEquals(0, Bytes.i32(got, 13));
        for (int off = 77; off < 121; off++) assertEquals(0, got[off]);
    }

    // ---- the fixed-size records ----

    @Test
    public void clientParams() {
        for (int[] args : new int[][] {{1, 2, 3}, {0x12345, -1, 0x7FFFFFFF}}) {
            assertTrue(adapter.n5(args[0], args[1], args[2]));
            byte[] got = head(onlyRecord(true, 6), 28);
            Bytes want = new Bytes(28).i32(0, (int) ProcessHandle.current().pid())
                    .u16(4, args[0]).u16(6, args[1]).u16(8, 50).u16(10, 15).u16(12, 900)
                    .u16(14, 5).u16(16, 900).i32(20, args[2]).u16(24, 2);
            assertArrayEquals(want.array(), got);
            module.reset();
        }
    }

    @Test
    public void commandRecords() {
        long a = 0x8123456789ABCDEFL, c = -2L;
        Object[][] cases = {
            {"n7", 9, 0, 0L, 0L},
            {"n8", 12, 0, 0L, 0L},
            {"n10", 15, 0, 0L, 0L},
            {"n13", 20, -7, a, 0L},
            {"n14", 19, 0x40000000, a, c},
        };
        for (Object[] k : cases) {
            String name = (String) k[0];
            boolean ok;
            switch (name) {
                case "n7": ok = adapter.n7(); break;
                case "n8": ok = adapter.n8(); break;
                case "n10": ok = adapter.n10(); break;
                case "n13": ok = adapter.n13(a, (Integer) k[2]); break;
                default: ok = adapter.n14(a, (Integer) k[2], c); break;
            }
            assertTrue(name, ok);
            byte[] got = head(onlyRecord(true, 8), 336);
            Bytes want = new Bytes(336).u8(0, (Integer) k[1]).i32(8, (Integer) k[2])
                    .i64(16, (Long) k[3]).i64(24, (Long) k[4]);
            assertArrayEquals(name, want.array(), got);
            module.reset();
        }
    }

    @Test
    public void plainFlushRequest() {
        assertTrue(adapter.n4());
        onlyRecord(false, 2);
    }

    @Test
    public void nameTable() {
        // 64 names fill the whole record; bit indexes 32 and above give mask 0.
        String[] names = new String[64];
        int[] bits = new int[64];
        Bytes want = new Bytes(1412).i32(0, 64);
        for (int i = 0; i < 64; i++) {
            names[i] = "name" + i;
            bits[i] = i;
            int e = 4 + 22 * i;
            want.i32(e, i < 32 ? 1 << i : 0).u8(e + 4, names[i].length()).text(e + 5, names[i]);
        }
        assertTrue(adapter.n11(64, names, bits));
        assertArrayEquals(want.array(), head(onlyRecord(true, 9), 1412));
        module.reset();

        assertFalse("65 names", adapter.n11(65, new String[65], new int[65]));
        assertNothingSent();

        // 20 bytes: length 20 and the first 16 bytes, no terminating zero; 16 bytes fill
        // the field; a two-byte character counts two.
        String[] longer = {"abcdefghijklmnopqrst", "0123456789ABCDEF", "\u00e9"};
        assertTrue(adapter.n11(3, longer, new int[] {1, 2, 3}));
        want = new Bytes(1412).i32(0, 3)
                .i32(4, 2).u8(8, 20).text(9, "abcdefghijklmnop")
                .i32(26, 4).u8(30, 16).text(31, "0123456789ABCDEF")
                .i32(48, 8).u8(52, 2).raw(53, "\u00e9".getBytes(StandardCharsets.UTF_8));
        assertArrayEquals(want.array(), head(onlyRecord(true, 9), 1412));
        module.reset();

        assertTrue("a negative count goes out as it is", adapter.n11(-1, new String[0], new int[0]));
        assertArrayEquals(new Bytes(1412).i32(0, -1).array(), head(onlyRecord(true, 9), 1412));
        module.reset();

        assertFalse("a null name", adapter.n11(2, new String[] {"a", null}, new int[2]));
        assertFalse("fewer bits than names", adapter.n11(2, new String[] {"a", "b"}, new int[1]));
        assertNothingSent();
    }

    @Test
    public void textRecord() {
        StringBuilder s = new StringBuilder();
        for (int i = 0; i < 300; i++) s.append((char) ('a' + i % 26));
        assertTrue(adapter.n12(-3, 0x7ABCDEF0, s.toString()));
        byte[] got = head(onlyRecord(true, 10), 264);
        Bytes want = new Bytes(264).i32(0, -3).text(4, s.substring(0, 255)).i32(260, 0x7ABCDEF0);
        assertArrayEquals(want.array(), got);
        module.reset();

        assertFalse("a null string", adapter.n12(1, 2, null));
        assertNothingSent();
    }

    @Test
    public void valueList() {
        int[] values = new int[40];
        for (int i = 0; i < values.length; i++) values[i] = 0x1000 + i;
        assertTrue(adapter.n15(3, values));
        Bytes want = new Bytes(132).i32(0, 0x1000).i32(4, 0x1001).i32(8, 0x1002).i32(128, 3);
        assertArrayEquals(want.array(), head(onlyRecord(true, 11), 132));
        module.reset();

        assertTrue(adapter.n15(32, values));
        want = new Bytes(132).i32(128, 32);
        for (int i = 0; i < 32; i++) want.i32(4 * i, 0x1000 + i);
        assertArrayEquals(want.array(), head(onlyRecord(true, 11), 132));
        module.reset();

        assertFalse("33 values", adapter.n15(33, values));
        assertFalse("fewer values than the count", adapter.n15(3, new int[2]));
        assertFalse("a null array", adapter.n15(0, null));
        assertNothingSent();
    }

    // ---- the channel's state ----

    @Test
    public void readyChecksWhileTheChannelIsInError() {
        // A failed receive leaves the channel in error: the natives with the ready
        // check send nothing; n12 and n15, which have none, still go out.
        module.command("ERRNO 5");
        assertEquals("m17", adapter.n9().method);
        Action a = new Action();
        assertFalse(adapter.n4());
        assertFalse(adapter.n5(1, 2, 3));
        assertFalse(a.send());
        assertFalse(adapter.n7());
        assertFalse(adapter.n8());
        assertFalse(adapter.n10());
        assertFalse(adapter.n11(1, new String[] {"a"}, new int[1]));
        assertFalse(adapter.n13(1, 2));
        assertFalse(adapter.n14(1, 2, 3));
        assertNothingSent();
        assertTrue(adapter.n15(1, new int[] {9}));
        onlyRecord(true, 11);
    }

    @Test
    public void n2SendsHandshakeThenVersionRequest() {
        adapter.n3();
        module.reset();
        assertTrue(adapter.n2());
        List<KModule.Rec> recs = module.records(2);
        assertEquals(2, recs.size());
        assertEquals(1, recs.get(0).type);
        assertFalse(recs.get(1).secure);
        assertEquals(9999, recs.get(1).type);
    }

    @Test
    public void n2FailsWithoutSendingWhenTheFamilyIsMissing() {
        adapter.n3();
        module.reset();
        module.command("LOOKUP unknown");
        assertFalse(adapter.n2());
        assertFalse("no channel: nothing is sent", adapter.n7());
        assertTrue("and a new n2 works", adapter.n2());
        // Whatever the failed calls had sent would have arrived first.
        module.waitRecords(2);
        List<KModule.Rec> recs = module.records();
        assertEquals("records: " + recs, 2, recs.size());
        assertEquals(1, recs.get(0).type);
        assertEquals(9999, recs.get(1).type);
    }
}
