// Runs Khronos' glTF validator over one .glb and prints its report as JSON.
// Usage: node validate_gltf.js NODE_MODULES_DIR FILE.glb
'use strict';
const fs = require('fs');
const path = require('path');
const validator = require(path.join(process.argv[2], 'gltf-validator'));
const bytes = new Uint8Array(fs.readFileSync(process.argv[3]));
validator.validateBytes(bytes, {maxIssues: 0, writeTimestamp: false})
  .then((report) => process.stdout.write(JSON.stringify(report, null, 1) + '\n'))
  .catch((error) => { process.stderr.write(`validator: ${error}\n`); process.exit(1); });
