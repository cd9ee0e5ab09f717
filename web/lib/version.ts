// The running program's version, as the build defines it.

export const APP_VERSION: string = __APP_VERSION__;
