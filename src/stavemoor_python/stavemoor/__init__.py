"""Bake a game's procedural scenery in-process, exactly as scenery-bake does.

    import stavemoor
    baker = stavemoor.Baker("/srv/dats")
    placements = baker.bake(0xA9B4, mode="strict")   # NumPy array, or None
    print(placements["obj_id"], placements["z"])
    text = stavemoor.format_lines(placements)        # the placement file's bytes
    stavemoor.bake_world("/srv/dats", "out", range(0xA9B4, 0xA9B8))  # scenery-bake's files

Placements are NumPy structured arrays of PLACEMENT_DTYPE, one field per
placement line key (obj_id, x, y, z, qw, qx, qy, qz, scale, source_cell_x,
source_cell_y, source_obj_idx) holding the exact f32 and u32 values.
Failures raise stavemoor.Error (str() is the report the commands print,
.chain its messages), or the subclass of its kind (.kind): an archive
missing, unreadable or modded, a record missing or corrupt, not a bake, a
bake file that does not match its sidecar, an output not writable, out of
space, cancelled; refused arguments raise stavemoor.ArgumentError, which is
also a ValueError. Landblocks are any integer (int, NumPy
integers, anything with __index__). bake_world, verify and read_bake_dir stop at
Ctrl-C with KeyboardInterrupt.
"""

import numpy as _np

from ._core import (
    DEFAULT_REGION,
    PLACEMENT_DTYPE,
    ArgumentError,
    ArchiveMissingError,
    ArchiveModdedError,
    ArchiveUnreadableError,
    BakeFileMismatchError,
    BakeSummary,
    CancelledError,
    NotABakeError,
    OutOfSpaceError,
    OutputNotWritableError,
    RecordCorruptError,
    RecordMissingError,
    Baker,
    Error,
    VerifyReport,
    __version__,
    bake_world,
    format_lines,
    read_bake_dir,
    verify,
)

__all__ = [
    "DEFAULT_REGION",
    "PLACEMENT_DTYPE",
    "ArgumentError",
    "ArchiveMissingError",
    "ArchiveModdedError",
    "ArchiveUnreadableError",
    "BakeFileMismatchError",
    "BakeSummary",
    "CancelledError",
    "NotABakeError",
    "OutOfSpaceError",
    "OutputNotWritableError",
    "RecordCorruptError",
    "RecordMissingError",
    "Baker",
    "Error",
    "VerifyReport",
    "__version__",
    "bake_world",
    "format_line",
    "format_lines",
    "read_bake_dir",
    "verify",
]


def format_line(placement) -> str:
    """One placement (a record of a PLACEMENT_DTYPE array) as its file line, line feed included.

    Anything but a placement record raises TypeError; an array of other than
    one record, ArgumentError."""
    is_array = isinstance(placement, _np.ndarray) and placement.dtype == PLACEMENT_DTYPE
    if is_array and placement.size != 1:
        raise ArgumentError(f"format_line takes one placement, not {placement.size}")
    return format_lines(placement)
