{
  "targets": [{
    "target_name": "marvesk",
    "sources": ["src/marvesk_addon.c", "src/own_units.c", "<!@(node library.js sources)"],
    "include_dirs": ["<!(node library.js dir)", "<!(node library.js dir)/include"],
    "defines": ["_POSIX_C_SOURCE=200809L", "_XOPEN_SOURCE=700"],
    "cflags": ["-fvisibility=hidden"],
    "cflags_cc": ["-std=c++17", "-fno-exceptions", "-fno-rtti"],
    "msvs_settings": {"VCCLCompilerTool": {"AdditionalOptions": ["/std:c++17"]}}
  }]
}
