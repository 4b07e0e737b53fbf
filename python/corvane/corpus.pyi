# Type stub of corvane.corpus: many files at once, one row per file (or pair) and channel.
from os import PathLike
from typing import Any, Iterable, Optional, Tuple, Union

from . import Window

Path = Union[str, PathLike]

def analyse_files(paths: Iterable[Path], client: Any = None, hop: int = 1024, window: Window = "hann",
                  output: Optional[Path] = None) -> Any: ...  # pandas.DataFrame
def nmr_pairs(pairs: Iterable[Tuple[Path, Path]], client: Any = None, hop: int = 1024, window: Window = "hann",
              delay: Optional[int] = None, output: Optional[Path] = None) -> Any: ...  # pandas.DataFrame
def analyse_file(path: Path, hop: int = 1024, window: Window = "hann", output: Optional[Path] = None) -> list: ...
def nmr_pair(reference: Path, test: Path, hop: int = 1024, window: Window = "hann", delay: Optional[int] = None,
             output: Optional[Path] = None) -> list: ...
