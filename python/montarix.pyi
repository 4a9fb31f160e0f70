"""Type stubs of the montarix module (the render library for Python programs)."""
from fractions import Fraction
from os import PathLike
from types import TracebackType
from typing import Any, Callable, Dict, Mapping, Optional, Sequence, Tuple, Type, Union

import numpy as np
import numpy.typing as npt

__version__: str

Job = Union[Mapping[str, Any], str, "PathLike[str]"]
Fps = Union[int, float, Fraction, Tuple[int, int], str]
Planes = Union[npt.NDArray[np.uint8], Sequence[npt.NDArray[np.uint8]]]

class Error(RuntimeError):
    """A failure of the job, a file, the host or a processor: str() is what the command prints."""

class ArgumentError(Error, ValueError):
    """A bad argument (a size, time, frame rate, colour or timecode): nothing changed."""

def render(
    job: Job,
    output: Union[str, "PathLike[str]", None] = ...,
    progress: Optional[Callable[[int, int, int], object]] = ...,
    *,
    null: bool = ...,
    format: str = ...,
) -> Dict[str, int]: ...
def preview(job: Job, time_ms: int, png: Union[str, "PathLike[str]"]) -> Dict[str, int]: ...
def set_log_level(level: str) -> None: ...

class Compositor:
    def __init__(
        self, job: Job, width: int, height: int, format: str = ..., fps: Fps = ..., *, adjustable: bool = ...
    ) -> None: ...
    def process(
        self,
        frame: Planes,
        time_ms: Optional[int] = ...,
        *,
        frame_index: Optional[int] = ...,
        matrix: Optional[str] = ...,
        range: Optional[str] = ...,
        transfer: Optional[str] = ...,
    ) -> Planes: ...
    def set_timecode(self, timecode: str, at_ms: int = ...) -> None: ...
    def draws_at(self, time_ms: int) -> bool: ...
    def set_layer_placement(
        self,
        index: int,
        x: int,
        y: int,
        *,
        h_anchor: str = ...,
        v_anchor: str = ...,
        width: int = ...,
        height: int = ...,
    ) -> None: ...
    def set_layer_opacity(self, index: int, opacity: float) -> None: ...
    def close(self) -> None: ...
    def __enter__(self) -> "Compositor": ...
    def __exit__(
        self,
        exc_type: Optional[Type[BaseException]],
        exc: Optional[BaseException],
        traceback: Optional[TracebackType],
    ) -> None: ...
    @property
    def layer_count(self) -> int: ...
    @property
    def width(self) -> int: ...
    @property
    def height(self) -> int: ...
    @property
    def format(self) -> str: ...
