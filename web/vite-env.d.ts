/// <reference types="vite/client" />

/** The program's version from the repository's VERSION file (vite.config.ts). */
declare const __APP_VERSION__: string;
declare const __PRODUCT_PAGE_URL__: string;
