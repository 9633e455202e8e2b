#!/bin/sh
# makensis for CPack's NSIS generator, building a 64-bit Unicode installer: without the
# target, NSIS makes a 32-bit one (which a 64-bit-only wine cannot run). Debian's nsis
# ships the amd64-unicode stubs.
exec makensis -XTarget\ amd64-unicode "$@"
