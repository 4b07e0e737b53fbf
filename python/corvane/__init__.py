# The package corvane: the compiled model (corvane._core) with its results'
# exports to xarray and pandas, and corvane.corpus for many files at once.
from . import _core, _export
from ._core import RATES, Analyser, Analysis, BandTable, Comparison, __version__, align, analyse, bands, nmr

__doc__ = _core.__doc__

Analysis.to_xarray = _export.to_xarray
Analysis.to_pandas = _export.to_pandas
Comparison.to_xarray = _export.to_xarray
Comparison.to_pandas = _export.to_pandas

from . import corpus  # noqa: E402  (after the exports it uses)

__all__ = ["RATES", "Analyser", "Analysis", "BandTable", "Comparison", "__version__", "align", "analyse", "bands",
           "corpus", "nmr"]
