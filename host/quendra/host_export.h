// Marks what libquendra exports to host programs; everything else is hidden.
#ifndef QHOST_QUENDRA_HOST_EXPORT_H
#define QHOST_QUENDRA_HOST_EXPORT_H

#define QHOST_API __attribute__((visibility("default")))

#endif  // QHOST_QUENDRA_HOST_EXPORT_H
