package tramix.bridge;

import static org.junit.Assert.assertArrayEquals;
import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertNull;
import static org.junit.Assert.assertTrue;

import com.ovrelnet.android.core.cea.CEAAdapterImpl;
import com.ovrelnet.client.core.cea.CEAMessage;
import java.util.ArrayList;
import java.util.List;
import org.junit.Test;

/** Every event type and event 7 subtype through n9, with the arguments Java receives. */
public class EventDecodingTest extends AdapterFixture {

    static Bytes stateEvent(int mask, int flags, byte[] text) {
        return new Bytes(291).i32(0, 0x5A5A5A5A).i32(4, -44)
                .be16(8, 0xF107).be16(10, 0x0106).be16(12, 0x8105)
                .u8(14, 0xF1).u8(15, 2).u8(16, 3).u8(17, 0x84)
                .i32(18, 0x80000001).i32(22, 0xFFFFFFFF).i32(26, 0x13131313)
                .raw(30, text).i32(286, mask).u8(290, flags);
    }

    @Test
    public void stateEventArguments() {
        byte[] text = {'a', 'b', 'c', (byte) 0xE9, 'e'};
        CEAMessage m = decode(6, stateEvent(0x1000, 0x07, text).array());
        assertEquals("m1", m.method);
        assertEquals(15, m.argCount());
        Object[] want = {0xF1, 2, 3, 0x84, 0x8105, 0x0106, 0xF107, "abc?e",
                         0xFFFFFFFFL, 0x80000001L, -44, CEAAdapterImpl.i7, 0x13131313, 12,
                         CEAAdapterImpl.i18};
        for (int n = 1; n <= 15; n++) assertEquals("argument " + n, want[n - 1], m.arg(n));
    }

    @Test
    public void stateEventFlagsAndMasks() {
        // flags -> (argument 12, argument 15); bit 0 wins over bit 1
        int[][] flags = {
            {0x00, CEAAdapterImpl.i6, CEAAdapterImpl.i19},
            {0x01, CEAAdapterImpl.i7, CEAAdapterImpl.i19},
            {0x02, CEAAdapterImpl.i8, CEAAdapterImpl.i19},
            {0x03, CEAAdapterImpl.i7, CEAAdapterImpl.i19},
            {0x04, CEAAdapterImpl.i6, CEAAdapterImpl.i18},
            {0x07, CEAAdapterImpl.i7, CEAAdapterImpl.i18},
        };
        for (int[] f : flags) {
            CEAMessage m = decode(6, stateEvent(1, f[0], new byte[] {'x'}).array());
            assertEquals("flags " + f[0], f[1], m.intArg(12));
            assertEquals("flags " + f[0], f[2], m.intArg(15));
        }
        // mask -> bitIndexOfMask, through each of its four byte lookups
        long[][] masks = {
            {0, 255}, {1, 0}, {0x80, 7}, {0x100, 8}, {0x1000, 12}, {0xFFFF, 15}, {0x10000, 16},
            {0x00FF0000L, 23}, {0x01000000, 24}, {0x80000000L, 31}, {0xFFFFFFFFL, 31},
            {0x00010001, 16},
        };
        for (long[] k : masks) {
            CEAMessage m = decode(6, stateEvent((int) k[0], 0, new byte[] {'x'}).array());
            assertEquals("mask " + Long.toHexString(k[0]), (int) k[1], m.intArg(14));
        }
    }

    @Test
    public void stateEventTexts() {
        assertNull("an empty text is null", decode(6, stateEvent(1, 0, new byte[0]).array()).arg(8));
        // A text that fills its 256 bytes stops there, before the mask that follows.
        byte[] full = new byte[256];
        java.util.Arrays.fill(full, (byte) 'q');
        full[255] = (byte) 0xFF;
        String got = decode(6, stateEvent(0x41414141, 0x41, full).array()).stringArg(8);
        assertEquals(256, got.length());
        assertEquals("qq?", got.substring(253));
    }

    static Bytes actionReport(int subtype, int mask, int count, int[][] entries, byte[] text) {
        Bytes b = new Bytes(336).u8(0, subtype).u8(1, mask).raw(2, new byte[] {9, 9, 9, 9, 9, 9})
                .i32(8, 0x22222222).i32(12, -3).i32(16, 0x44444444).i32(20, 0x7FFFFFFF)
                .raw(24, new byte[] {(byte) 0xA0, (byte) 0xA1, (byte) 0xA2, (byte) 0xA3,
                                     (byte) 0xB0, (byte) 0xB1, (byte) 0xB2, (byte) 0xB3})
                .be16(32, 0x8032).be16(34, 0x0034).u8(36, count).u8(37, 0xFF)
                .raw(78, text);
        for (int k = 0; k < entries.length; k++) {
            b.u16(38 + 4 * k, entries[k][0]).u8(40 + 4 * k, entries[k][1]).u8(41 + 4 * k, 0xEE);
        }
        return b;
    }

    @Test
    public void actionReportArguments() {
        int[][] entries = {{0xFFFF, 1}, {2, 2}, {3, 3}, {4, 4}, {6, 6}, {5, 5}, {9, 9}, {0, 0},
                           {200, 200}};
        byte[] text = {'r', (byte) 0x80, 't'};
        for (int subtype : new int[] {1, 2, 3, 4, 5, 13, 14}) {
            CEAMessage m = decode(7, actionReport(subtype, 0x40, 9, entries, text).array());
            assertEquals("m21", m.method);
            assertEquals(20, m.argCount());
            Object[] want = {6, 0x22222222, -3, 0x44444444, 0x7FFFFFFF, "r?t",
                             0xA0, 0xA1, 0xA2, 0xA3, 0xB0, 0xB1, 0xB2, 0xB3, 0x8032, 0x0034, true};
            for (int n = 1; n <= 17; n++) assertEquals("argument " + n, want[n - 1], m.arg(n));
            assertArrayEquals(new int[] {0xFFFF, 2, 3, 4, 6, 5, 9, 0, 200}, m.intsArg(18));
            // convertKAction: 1 to 4 and 6 give i1 to i5; 5 (no constant) and 7 on are passed
            // on unchanged; 0 gives 0.
            assertArrayEquals(new int[] {CEAAdapterImpl.i1, CEAAdapterImpl.i2, CEAAdapterImpl.i3,
                                         CEAAdapterImpl.i4, CEAAdapterImpl.i5, 5, 9, 0, 200},
                              m.intsArg(19));
            assertEquals(9, m.intArg(20));
        }
    }

    @Test
    public void actionReportCounts() {
        // count 0: null arrays; the flag clear; mask 0 gives 255; an empty text is null
        Bytes b = actionReport(1, 0, 0, new int[0][], new byte[0]).u8(37, 0xFE);
        CEAMessage m = decode(7, b.array());
        assertEquals(255, m.intArg(1));
        assertNull(m.arg(6));
        assertFalse(m.boolArg(17));
        assertNull(m.arg(18));
        assertNull(m.arg(19));
        assertEquals(0, m.intArg(20));

        // count 12 is above the ten slots: ten entries are read, and Java gets count 10
        int[][] entries = new int[10][];
        for (int k = 0; k < 10; k++) entries[k] = new int[] {k + 100, 7 + k};
        m = decode(7, actionReport(2, 1, 12, entries, new byte[] {'t'}).array());
        assertEquals(10, m.intsArg(18).length);
        assertEquals(109, m.intsArg(18)[9]);
        assertEquals(16, m.intsArg(19)[9]);
        assertEquals(10, m.intArg(20));
        assertEquals("t", m.stringArg(6));
    }

    @Test
    public void controlSubtypesWithoutArguments() {
        Object[][] cases = {{6, "m3"}, {7, "m5"}, {10, "m13"}, {16, "m4"}, {18, "m19"}};
        for (Object[] k : cases) {
            CEAMessage m = decode(7, new byte[] {(byte) (int) (Integer) k[0]});
            assertEquals("subtype " + k[0], k[1], m.method);
            assertEquals(0, m.argCount());
        }
        for (int subtype : new int[] {0, 9, 12, 15, 17, 19, 20, 255}) {
            assertNull("subtype " + subtype, decode(7, new byte[] {(byte) subtype}));
        }
        assertNothingSent();
    }

    @Test
    public void heartbeatGoesOutBeforeM2() {
        List<Integer> recordsSeenByM2 = new ArrayList<>();
        adapter.onFactory = name -> {
            if (name.equals("m2")) recordsSeenByM2.add(module.waitRecords(1));
        };
        try {
            CEAMessage m = decode(7, new byte[] {8});
            assertEquals("m2", m.method);
        } finally {
            adapter.onFactory = null;
        }
        assertEquals(List.of(1), recordsSeenByM2);
        byte[] got = head(onlyRecord(true, 8), 336);
        assertArrayEquals(new Bytes(336).u8(0, 17).array(), got);
    }

    @Test
    public void textSubtypeCallsM16AndReturnsNull() {
        adapter.m16Texts.clear();
        Bytes b = new Bytes(336).u8(0, 11).text(8, "eleven");
        assertNull(decode(7, b.array()));
        assertEquals(List.of("eleven"), adapter.m16Texts);
    }

    @Test
    public void otherEventTypes() {
        assertEquals("m15(hello)", decode(2, new Bytes(10).text(0, "hello").array()).toString());
        assertEquals("m14(" + CEAAdapterImpl.i10 + ")", decode(4, new byte[0]).toString());
        assertEquals("m17(-123456)", decode(8, new Bytes(4).i32(0, -123456).array()).toString());
        assertEquals("m20(-9, 260, two hundred sixty)",
                decode(10, new Bytes(264).i32(0, -9).text(4, "two hundred sixty").i32(260, 260)
                        .array()).toString());
        assertEquals("m18(7, 5)", decode(9999, new Bytes(4).i32(0, 7).array()).toString());
        for (int type : new int[] {0, 1, 3, 5, 11, 12, 10000}) {
            assertNull("type " + type, decode(type, new byte[] {1, 2, 3, 4}));
        }
        // plain events are decoded the same way
        module.event("plain", 2, new Bytes(6).text(0, "plain").array(), "");
        assertEquals("m15(plain)", adapter.n9().toString());
    }

    @Test
    public void messageThatFailsItsCheck() {
        module.event("secure", 6, new byte[] {1}, "magic=0x12345678");
        assertEquals("m14(" + CEAAdapterImpl.i9 + ")", adapter.n9().toString());
    }

    @Test
    public void receiveFailures() {
        // A lost message (ENOBUFS): the channel sets itself up again and n9 gives null.
        module.command("ERRNO 105");
        assertNull(adapter.n9());
        assertTrue("ready again", adapter.n7());
        // Any other failure: m17 with the channel's -1, and the channel is not ready:
        // n9 returns null at once without receiving.
        module.command("ERRNO 5");
        assertEquals("m17(-1)", adapter.n9().toString());
        module.secureEvent(9999, new Bytes(4).i32(0, 1).array());
        assertNull(adapter.n9());
        adapter.n3();
        assertTrue("after a new n2", adapter.n2());
        module.secureEvent(9999, new Bytes(4).i32(0, 2).array());
        assertEquals("m18(2, 5)", adapter.n9().toString());
    }

    /**
     * A module that cuts its messages short: the message is refused (m17(-1),
     * the channel in error until n2) and never returns the previous event.
     */
    @Test
    public void shortMessagesNeverBringBackThePreviousEvent() {
        byte[] secret = new Bytes(336).text(0, "secret").array();
        String[][] cases = {{"secure", "cut=64"}, {"plain", "cut=20"}, {"plain", "cut=26"}};
        for (String[] c : cases) {
            assertEquals("m15(secret)", decode(2, secret).toString());
            module.event(c[0], 2, new byte[0], c[1]);
            assertEquals(c[0] + " " + c[1], "m17(-1)", adapter.n9().toString());
            assertNull("in error: nothing received", adapter.n9());
            assertTrue(adapter.n2());
        }
    }

    /** Plain texts arrive whole, and bytes that are not UTF-8 show as '?'. */
    @Test
    public void plainTextsArriveWholeAsModifiedUtf8() {
        byte[] text = new byte[2000];
        java.util.Arrays.fill(text, (byte) 'L');
        module.event("plain", 2, text, "");
        assertEquals(2000, adapter.n9().stringArg(1).length());
        byte[] mixed = {'c', 'a', 'f', (byte) 0xE9, (byte) 0xF0, (byte) 0x9F, (byte) 0x98, (byte) 0x80};
        module.event("plain", 2, mixed, "");
        assertEquals("caf?\uD83D\uDE00", adapter.n9().stringArg(1));
    }
}
