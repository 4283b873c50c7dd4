"""Type stubs of the compiled core of the stavemoor package."""

import os
from typing import Any, Callable, Iterable, Iterator, Optional, SupportsIndex, Union

import numpy as np
import numpy.typing as npt

__version__: str
DEFAULT_REGION: int
PLACEMENT_DTYPE: np.dtype[np.void]

_Path = Union[str, os.PathLike[str]]

class Error(Exception):
    """A failure of the library: str() is the report the commands print."""

    chain: list[str]
    """The error's messages, outermost first ([message] when made without a chain)."""
    kind: str
    """What failed: "unspecified", "usage", "archive_missing", ... (one subclass per kind)."""

    def __init__(self, message: str = "", chain: Optional[Iterable[str]] = None) -> None: ...

class ArgumentError(Error, ValueError):
    """An argument the library refuses: a mode, a landblock, a number of jobs, a combination."""

class ArchiveMissingError(Error):
    """An archive file is not there (absent, or not a regular file)."""

class ArchiveUnreadableError(Error):
    """An archive cannot be read: the system failed, or its container is damaged."""

class ArchiveModdedError(Error):
    """The archives are not the client's own: the bake refuses them."""

class RecordMissingError(Error):
    """A record the job needs is not in its archive."""

class RecordCorruptError(Error):
    """A record's bytes do not decode."""

class NotABakeError(Error):
    """A directory given as a bake is not one."""

class BakeFileMismatchError(Error):
    """A file of a bake does not match its sidecar, has none, or does not parse."""

class OutputNotWritableError(Error):
    """An output file or directory cannot be created or written."""

class OutOfSpaceError(OutputNotWritableError):
    """The disk or the quota is full."""

class CancelledError(Error):
    """The caller asked the work to stop."""

# A placement array (PLACEMENT_DTYPE) or one of its records.
_Placements = Union[npt.NDArray[np.void], np.void]

class Baker:
    """Bakes landblocks in-process exactly as scenery-bake does."""

    def __init__(self, dat_dir: _Path, region_id: SupportsIndex = 0x13000000) -> None: ...
    @property
    def region_id(self) -> int: ...
    def bake(
        self, landblock: SupportsIndex, mode: str = "ace-compat"
    ) -> Optional[npt.NDArray[np.void]]:
        """The landblock's placements (PLACEMENT_DTYPE), or None when it has no terrain."""
    def explain(
        self, landblock: SupportsIndex, mode: str = "ace-compat", all: bool = False
    ) -> Iterator[dict[str, Any]]:
        """The lines `stavemoor explain` writes, as the dicts json.loads makes of them."""

class VerifyReport:
    """What verify found."""

    @property
    def problems(self) -> list[tuple[str, str]]: ...
    @property
    def placement_files(self) -> int: ...
    @property
    def sidecars(self) -> int: ...
    @property
    def archives_checked(self) -> bool: ...
    @property
    def replayed(self) -> int: ...
    @property
    def manifest(self) -> Optional[dict[str, Any]]: ...
    @property
    def ok(self) -> bool: ...

class BakeSummary:
    """What a finished bake_world wrote."""

    @property
    def baked(self) -> int: ...
    @property
    def skipped(self) -> int: ...
    @property
    def placements(self) -> int: ...

def bake_world(
    dat_dir: _Path,
    out_dir: _Path,
    landblocks: Iterable[SupportsIndex],
    mode: str = "ace-compat",
    progress: Optional[Callable[[int, int], object]] = None,
    region_id: SupportsIndex = 0x13000000,
    program: Optional[str] = None,
) -> BakeSummary:
    """Bakes the landblocks into out_dir as scenery-bake does; progress(done, total); Ctrl-C stops it."""

def format_lines(placements: _Placements) -> str:
    """The placements' lines exactly as a placement file holds them; TypeError for anything else."""

def read_bake_dir(path: _Path) -> dict[int, npt.NDArray[np.void]]:
    """Every placement file of a bake directory, read strictly; Ctrl-C stops it."""

def verify(
    path: _Path, dat_dir: Optional[_Path] = None, replay: bool = False, jobs: SupportsIndex = 1
) -> VerifyReport:
    """Checks a bake directory as `stavemoor verify` does (jobs 1 to 1024); Ctrl-C stops it."""
