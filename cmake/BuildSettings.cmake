# Values fixed at build time: the maker's identity, hosts and keys, and the constants of the file formats.
# Each is a cache variable so a release build can set its own; hosts default to the reserved .example domain.
set(QUORVEL_WEB_HOST "www.quorvel.example" CACHE STRING "Maker's web host (text 113, key-assignment documents)")
set(QUORVEL_CONTACT_EMAIL "support@quorvel.example" CACHE STRING "Maker's contact e-mail address (text 114)")
set(QUORVEL_UPDATE_HOST "update.quorvel.example" CACHE STRING "Update server host")
# The two numbers by which the update server recognises this client software; they must equal the server's.
set(QUORVEL_CLIENT_IDENTITY "0x6A1F4C27" CACHE STRING "Client identity value sent to the update server")
set(QUORVEL_CLIENT_CODE "0x3E91D05B" CACHE STRING "Client code sent to the update server")
set(QUORVEL_PROGRAMMER_VENDOR_ID "0x1209" CACHE STRING "USB vendor id of the programmer")
set(QUORVEL_PROGRAMMER_PRODUCT_ID "0x7151" CACHE STRING "USB product id of the programmer")
# The four bytes a G1 remote's program requires in the prepare command before it accepts writes (in the
# order sent); the same for every G1 remote.
set(QUORVEL_G1_WRITE_GUARD "0x5A, 0xC3, 0x1E, 0x96" CACHE STRING "G1 prepare-command write guard bytes")
# Ed25519 public key (64 hex digits) that a downloaded installer's signature must verify with; the matching
# secret key stays with the maker and never enters the repository.
set(QUORVEL_INSTALLER_PUBLIC_KEY "9030d0a16ca847612767775e63b79604b6c948ef9d81c800d4b0e41f1b16e3a5"
    CACHE STRING "Installer signing public key (hex)")

# Integrity constants of "db.dat", shared by the reader and the writer: the shift counts of the key for the six
# scrambled header words (offsets 8 to 28, all different, each below 32) and the CRC-32 starting values of the
# header and directory checksums. Changing them makes every existing database unreadable.
set(QUORVEL_DB_SCRAMBLE_SHIFTS "3, 17, 9, 26, 12, 21" CACHE STRING "db.dat header scramble shift counts")
set(QUORVEL_DB_HEADER_CRC_START "0x5A17C3E9" CACHE STRING "db.dat header checksum CRC-32 starting value")
set(QUORVEL_DB_DIRECTORY_CRC_START "0x2D96B40F" CACHE STRING "db.dat directory checksum CRC-32 starting value")

# The desktop program's reverse-DNS id: the name of its desktop entry, AppStream metadata and icon.
set(QUORVEL_APP_ID "example.quorvel.Quorvel" CACHE STRING "Reverse-DNS id of the desktop program")

# The installed layout. The programs find their shared files (the shipped db.dat) at this path from their
# own directory, so an installation works under any prefix without the build tree.
include(GNUInstallDirs)
set(QUORVEL_INSTALL_DATADIR ${CMAKE_INSTALL_DATADIR}/quorvel)
file(RELATIVE_PATH QUORVEL_SHARED_DATA_FROM_PROGRAM ${CMAKE_INSTALL_FULL_BINDIR}
     ${CMAKE_INSTALL_FULL_DATADIR}/quorvel)

configure_file(${CMAKE_CURRENT_LIST_DIR}/../core/build_settings.h.in
               ${PROJECT_BINARY_DIR}/generated/build_settings.h @ONLY)
