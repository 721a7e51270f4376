new Worker(new URL("./kdf.worker-Fx3.js", import.meta.url), { type: "module" });
