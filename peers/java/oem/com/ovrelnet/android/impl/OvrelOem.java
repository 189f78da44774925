package com.ovrelnet.android.impl;

/**
 * Test stand-in of the Java half of libovreloem: its three natives, declared
 * static with int results (1 when a registration was attempted, 0 when the
 * URL text could not be obtained). The caller loads the library.
 */
public final class OvrelOem {
    private OvrelOem() {}

    /** Registers url for the given application uid, origin activity (8). */
    public static native int nativeRegisterActivityMapping(String url, int uid);

    /** Registers url for the UID of the binder caller this thread serves, origin download (2). */
    public static native int nativeRegisterDownloadMapping(String url);

    /** Registers url for the UID of the binder caller this thread serves, origin media (1). */
    public static native int nativeRegisterMediaMapping(String url);
}
