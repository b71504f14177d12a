{
  "targets": [{
    "target_name": "marvesk",
    "sources": ["../src/marvesk_addon.c", "../src/own_units.c", "<!@(node library.js sources)"],
    "include_dirs": ["<!(node library.js dir)", "<!(node library.js dir)/include",
                     "<!(node library.js config)"],
    "cflags": ["-fvisibility=hidden"],
    "cflags_cc": ["<!@(node library.js flags)"],
    "msvs_settings": {"VCCLCompilerTool": {"AdditionalOptions": ["<!@(node library.js flags)"]}}
  }]
}
