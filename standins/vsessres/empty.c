/* A resource-only library: no code of its own. */
typedef int vsessres_has_no_code;
