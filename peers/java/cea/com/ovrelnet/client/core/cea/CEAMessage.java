package com.ovrelnet.client.core.cea;

import java.util.Arrays;

/** Test stand-in of the adapter's message: which factory method built it, with which arguments. */
public final class CEAMessage {
    public final String method;
    private final Object[] args;

    public CEAMessage(String method, Object... args) {
        this.method = method;
        this.args = args;
    }

    public int argCount() {
        return args.length;
    }

    /** Argument n, counted from 1 as the factory method's parameters are. */
    public Object arg(int n) {
        return args[n - 1];
    }

    public int intArg(int n) {
        return (Integer) arg(n);
    }

    public long longArg(int n) {
        return (Long) arg(n);
    }

    public boolean boolArg(int n) {
        return (Boolean) arg(n);
    }

    public String stringArg(int n) {
        return (String) arg(n);
    }

    public int[] intsArg(int n) {
        return (int[]) arg(n);
    }

    @Override
    public String toString() {
        StringBuilder b = new StringBuilder(method).append('(');
        for (int i = 0; i < args.length; i++) {
            if (i > 0) b.append(", ");
            b.append(args[i] instanceof int[] ? Arrays.toString((int[]) args[i]) : String.valueOf(args[i]));
        }
        return b.append(')').toString();
    }
}
