import { defineConfig } from "vitest/config";

// The page is served from memory by the desktop shell under its own scheme, so
// every asset must be a separate file with a relative URL, and nothing inlined
// (the content-security policy forbids inline scripts and styles).
export default defineConfig({
  base: "./",
  build: {
    outDir: "dist",
    emptyOutDir: true,
    assetsInlineLimit: 0,
    modulePreload: { polyfill: false },
  },
  test: {
    environment: "happy-dom",
    include: ["test/**/*.test.ts"],
  },
});
