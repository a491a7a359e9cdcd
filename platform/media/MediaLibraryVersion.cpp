// Media stand-ins library.
