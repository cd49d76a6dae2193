// The Windows user, graphics and tray calls are written in this folder.
