package tramix.bridge;

import static org.junit.Assert.assertEquals;

import com.ovrelnet.client.core.cea.CEAMessage;
import java.util.Arrays;
import org.junit.Test;

/**
 * The Java strings that event texts become, byte sequence by byte sequence.
 * The texts of events 2 and 10 and of event 7 subtype 11 go to Java as
 * modified UTF-8: what that form writes (C0 80 for U+0000, surrogate halves
 * of three bytes each) and well-formed UTF-8 (four bytes become a surrogate
 * pair) arrive as those characters; every other byte shows as one '?'. The
 * stepped text of the action report turns every byte with its top bit set
 * into '?' first.
 */
public class EventTextTest extends AdapterFixture {

    /** A byte sequence, what Java receives for the plain texts, and for the stepped one. */
    static final class Row {
        final String name;
        final byte[] bytes;
        final String plain;
        final String stepped;

        Row(String name, int[] bytes, String plain, String stepped) {
            this.name = name;
            this.bytes = new byte[bytes.length];
            for (int i = 0; i < bytes.length; i++) this.bytes[i] = (byte) bytes[i];
            this.plain = plain;
            this.stepped = stepped;
        }
    }

    static final int A = 'a';
    static final int B = 'b';

    static final Row[] ROWS = {
        new Row("ascii", new int[] {A, B}, "ab", "ab"),
        // U+0000 as modified UTF-8 writes it
        new Row("encoded NUL", new int[] {A, 0xC0, 0x80, B}, "a\u0000b", "a??b"),
        new Row("two encoded NULs", new int[] {0xC0, 0x80, 0xC0, 0x80}, "\u0000\u0000", "????"),
        new Row("C0 without its 80", new int[] {0xC0, B}, "?b", "?b"),
        // overlong forms of every length
        new Row("overlong two bytes", new int[] {0xC0, 0xAF, 0xC1, 0xBF}, "????", "????"),
        new Row("overlong NUL of three bytes", new int[] {A, 0xE0, 0x80, 0x80, B}, "a???b", "a???b"),
        new Row("overlong three bytes, highest", new int[] {0xE0, 0x9F, 0xBF}, "???", "???"),
        new Row("overlong NUL of four bytes", new int[] {0xF0, 0x80, 0x80, 0x80}, "????", "????"),
        new Row("overlong four bytes, highest", new int[] {0xF0, 0x8F, 0xBF, 0xBF}, "????", "????"),
        new Row("five-byte form", new int[] {0xF8, 0x88, 0x80, 0x80, 0x80}, "?????", "?????"),
        new Row("six-byte form", new int[] {0xFC, 0x84, 0x80, 0x80, 0x80, 0x80}, "??????",
                "??????"),
        // well-formed, shortest of each length
        new Row("two bytes", new int[] {0xC2, 0x80, 0xC3, 0xA9}, "\u0080\u00e9", "????"),
        new Row("three bytes", new int[] {0xE0, 0xA0, 0x80, 0xE2, 0x82, 0xAC}, "\u0800\u20ac",
                "??????"),
        new Row("top of the basic plane", new int[] {0xEF, 0xBF, 0xBF}, "\uffff", "???"),
        // surrogate halves as modified UTF-8 writes them, paired or alone
        new Row("surrogate pair", new int[] {0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80}, "\uD83D\uDE00",
                "??????"),
        new Row("high half alone", new int[] {A, 0xED, 0xA0, 0x80, B}, "a\uD800b", "a???b"),
        new Row("low half alone", new int[] {0xED, 0xBF, 0xBF}, "\uDFFF", "???"),
        new Row("halves in the wrong order", new int[] {0xED, 0xB0, 0x80, 0xED, 0xA0, 0x80},
                "\uDC00\uD800", "??????"),
        // four-byte UTF-8: a surrogate pair in Java; past U+10FFFF: nothing of it
        new Row("four bytes", new int[] {0xF0, 0x9F, 0x98, 0x80}, "\uD83D\uDE00", "????"),
        new Row("lowest four bytes", new int[] {0xF0, 0x90, 0x80, 0x80}, "\uD800\uDC00", "????"),
        new Row("highest four bytes", new int[] {0xF4, 0x8F, 0xBF, 0xBF}, "\uDBFF\uDFFF", "????"),
        new Row("past U+10FFFF", new int[] {0xF4, 0x90, 0x80, 0x80}, "????", "????"),
        new Row("lead byte F5", new int[] {0xF5, 0x80, 0x80, 0x80}, "????", "????"),
        // bytes that begin nothing
        new Row("latin-1", new int[] {'c', 'a', 'f', 0xE9}, "caf?", "caf?"),
        new Row("stray continuations", new int[] {0x80, 0xBF, A}, "??a", "??a"),
        new Row("FE and FF", new int[] {0xFE, 0xFF}, "??", "??"),
        // sequences cut short, at the end of the text and before a letter
        new Row("cut two bytes", new int[] {A, 0xC3}, "a?", "a?"),
        new Row("cut three bytes", new int[] {A, 0xE2, 0x82}, "a??", "a??"),
        new Row("cut four bytes", new int[] {A, 0xF0, 0x9F, 0x98}, "a???", "a???"),
        new Row("cut surrogate half", new int[] {0xED, 0xA0}, "??", "??"),
        new Row("cut before a letter", new int[] {0xE2, 0x82, B, 0xF0, 0x9F, B}, "??b??b",
                "??b??b"),
    };

    /** The text of event 2, event 10 and event 7 subtype 11, each as Java receives it. */
    static String[] plainTexts(byte[] text) {
        String two = decode(2, Arrays.copyOf(text, text.length + 1)).stringArg(1);
        String ten = decode(10, new Bytes(264).raw(4, text).array()).stringArg(3);
        adapter.m16Texts.clear();
        decode(7, new Bytes(336).u8(0, 11).raw(8, text).array());
        return new String[] {two, ten, adapter.m16Texts.get(0)};
    }

    /** The stepped text of an action report. */
    static String steppedText(byte[] text) {
        CEAMessage m = decode(7, new Bytes(336).u8(0, 1).raw(78, text).array());
        return m.stringArg(6);
    }

    @Test
    public void everyTextPathByByteSequence() {
        for (Row r : ROWS) {
            String[] got = plainTexts(r.bytes);
            assertEquals(r.name + ": event 2", r.plain, got[0]);
            assertEquals(r.name + ": event 10", r.plain, got[1]);
            assertEquals(r.name + ": event 7 subtype 11", r.plain, got[2]);
            assertEquals(r.name + ": action report", r.stepped, steppedText(r.bytes));
        }
    }

    /** A sequence that the end of its 256-byte field cuts short is cut, not read on. */
    @Test
    public void sequenceCutByTheEndOfItsField() {
        byte[] text = new byte[256];
        Arrays.fill(text, (byte) 'q');
        text[254] = (byte) 0xE2;
        text[255] = (byte) 0x82;
        Bytes record = new Bytes(264).raw(4, text).u8(260, 0xAC);
        String got = decode(10, record.array()).stringArg(3);
        assertEquals("q".repeat(254) + "??", got);
    }
}
