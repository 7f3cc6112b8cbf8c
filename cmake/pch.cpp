// The precompiled header is made from this empty unit.
