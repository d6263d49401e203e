// The platform library's version, so the library is never empty.
extern const char vorkelt_platform_version[] = "1.0";
