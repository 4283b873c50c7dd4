"""Type stubs of the compiled core of the stavemoor package."""

import os
from typing import Any, Iterator, Optional, Union

import numpy as np
import numpy.typing as npt

__version__: str
DEFAULT_REGION: int
PLACEMENT_DTYPE: np.dtype[np.void]

_Path = Union[str, os.PathLike[str]]

class Error(Exception):
    """A failure of the library: str() is the report the commands print."""

    chain: list[str]
    """The error's messages, outermost first."""

class ArgumentError(Error, ValueError):
    """An argument the library refuses: a mode, a landblock, a combination."""

class Baker:
    """Bakes landblocks in-process exactly as scenery-bake does."""

    def __init__(self, dat_dir: _Path, region_id: int = ...) -> None: ...
    @property
    def region_id(self) -> int: ...
    def bake(self, landblock: int, mode: str = "ace-compat") -> Optional[npt.NDArray[np.void]]:
        """The landblock's placements (PLACEMENT_DTYPE), or None when it has no terrain."""
    def explain(
        self, landblock: int, mode: str = "ace-compat", all: bool = False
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

def format_lines(placements: npt.NDArray[np.void]) -> str:
    """The placements' lines exactly as a placement file holds them."""

def read_bake_dir(path: _Path) -> dict[int, npt.NDArray[np.void]]:
    """Every placement file of a bake directory, read strictly."""

def verify(
    path: _Path, dat_dir: Optional[_Path] = None, replay: bool = False, jobs: int = 1
) -> VerifyReport:
    """Checks a bake directory as `stavemoor verify` does."""
