// The UPnP kit library.
