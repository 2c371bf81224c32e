package com.corvane.qel.deployer.modburn.tool.secrets;

import static org.junit.Assert.assertEquals;
import static org.junit.Assert.assertFalse;
import static org.junit.Assert.assertTrue;
import static org.junit.Assert.fail;

import org.junit.Test;

public class FileUrlTest {
    @Test
    public void findsAndMasksTheUrlPassword() {
        // url, password or null, masked form
        String[][] cases = {
            {"ftp://fw:secret@10.0.0.5/dir/image.bin", "secret", "ftp://fw:******@10.0.0.5/dir/image.bin"},
            {"ftp://fw@10.0.0.5/dir/image.bin", null, "ftp://fw@10.0.0.5/dir/image.bin"},
            {"ftp://fw:@host/f", "", "ftp://fw:@host/f"},
            {"tftp://host/f", null, "tftp://host/f"},
            {"ftp://host/a@b:c", null, "ftp://host/a@b:c"},
            {"ftp://u:p@ss@host/f", "p@ss", "ftp://u:****@host/f"},
            {"ftp://u:pw@[::1]:21/f", "pw", "ftp://u:**@[::1]:21/f"},
            {"no url at all", null, "no url at all"},
            // Not well formed, shown all the same: whatever stands where a password would, hidden.
            {"fw:Secret99@10.0.0.5/fos/v9.bin", null, "fw:********@10.0.0.5/fos/v9.bin"},
            {"ftp:/fw:Secret99@10.0.0.5/f", null, "ftp:************@10.0.0.5/f"},
            {"ftp:fw:Secret99@10.0.0.5", null, "ftp:***********@10.0.0.5"},
            {"ftp://fw:Sec/ret99@10.0.0.5/f", null, "ftp://fw:*********@10.0.0.5/f"},
            {"ftp://fw:a/b/Secret99@10.0.0.5/f", null, "ftp://fw:************@10.0.0.5/f"},
            {"fw:Sec/ret99@10.0.0.5/f", null, "fw:*********@10.0.0.5/f"},
        };
        for (String[] c : cases) {
            assertEquals(c[0], c[1], FileUrl.password(c[0]));
            assertEquals(c[0], c[1] != null, FileUrl.hasPassword(c[0]));
            assertEquals(c[0], c[2], FileUrl.masked(c[0]));
        }
    }

    @Test
    public void insertsAPasswordAfterTheLogin() {
        assertEquals("ftp://fw:s3cret@10.0.0.5/d/i.bin", FileUrl.withPassword("ftp://fw@10.0.0.5/d/i.bin", "s3cret"));
        assertEquals("ftp://fw:x:y@h", FileUrl.withPassword("ftp://fw@h", "x:y"));
    }

    @Test
    public void refusesWhatCannotBeCarried() {
        // url, password, part of the message
        String[][] cases = {
            {"ftp://10.0.0.5/f", "pw", "names no login"},
            {"10.0.0.5/f", "pw", "no scheme"},
            {"ftp://u:old@h/f", "pw", "already carries"},
            {"ftp://u@h/f", "xx@yy", "cannot carry"},
            {"ftp://u@h/f", "xx/yy", "cannot carry"},
            {"ftp://u@h/f", "xx yy", "cannot carry"},
            {"ftp://u@h/f", "xx\nyy", "cannot carry"},
            {"ftp://u@h/f", "xx#yy", "cannot carry"},
        };
        for (String[] c : cases) {
            try {
                FileUrl.withPassword(c[0], c[1]);
                fail(c[0] + " with " + c[1]);
            } catch (IllegalArgumentException e) {
                assertTrue(e.getMessage(), e.getMessage().contains(c[2]));
                assertFalse("the message shows the password", e.getMessage().contains(c[1]) && c[1].length() > 2);
            }
        }
    }

    @Test
    public void masksEveryPieceOfFiveOfASecret() {
        // secrets, text, what shows
        String[][] rows = {
            {"Sw1tch-Secret", "pw Sw1tch-Secret.", "pw *************."},
            {"Sw1tch-Secret", "typed Sw1tc then h-Secret", "typed ***** then ********"},
            {"Sw1tch-Secret", "typed Sw1t|ch-Se|cret", "typed Sw1t|*****|cret"},
            {"Sw1tch-Secret", "a line\r\nSw1tch-S\r\necret", "a line\r\n********\r\n*****"},
            {"Sw1tch-Secret", "Sw1tcSw1tc", "**********"},
            {"abc", "abcab abc", "***ab ***"},
            {"Sw1tch-Secret,Ftp-Pw9", "Ftp-P and tch-S", "***** and *****"},
        };
        for (String[] r : rows) {
            assertEquals(r[1], r[2], Masker.of(r[0].split(",")).mask(r[1]));
        }
    }

    @Test
    public void masksEverySecretLongestFirst() {
        Masker m = Masker.of("abc", "abcdef", null, "");
        assertEquals("x ****** y *** z", m.mask("x abcdef y abc z"));
        assertEquals("nothing", Masker.of().mask("nothing"));
        assertEquals(null, m.mask(null));
    }
}
