# Analysis and Comparison as an xarray Dataset or a long pandas DataFrame.
# pandas and xarray are optional: each is imported on first use, and its
# absence is reported with the Debian package that brings it.
import importlib

import numpy as np

DEBIAN_PACKAGES = {"pandas": "python3-pandas", "xarray": "python3-xarray"}


def need(name, purpose):
    """The module `name`, or ImportError naming the Debian package to install."""
    try:
        return importlib.import_module(name)
    except ImportError as e:
        package = DEBIAN_PACKAGES[name]
        raise ImportError(f"{purpose} needs {name}, which is not installed: on Debian, "
                          f"apt-get install {package}") from e


def _is_comparison(result):
    return hasattr(result, "nmr")


def _band_variables(result):
    """The (frames, channels, bands) arrays of the result, by name."""
    names = ("threshold", "noise", "nmr") if _is_comparison(result) else ("energy", "threshold")
    return {n: getattr(result, n) for n in names}


def _attributes(result):
    from . import __version__

    attrs = {"rate": result.rate, "hop": result.hop, "window": result.window, "version": __version__}
    if _is_comparison(result):
        # netCDF has no booleans: delay_found as 0 or 1.
        attrs.update(delay=result.delay, correlation=result.correlation, delay_found=int(result.delay_found))
    else:
        attrs.update(replaced=result.replaced, replaced_first=result.replaced_first)
    return attrs


def to_xarray(self):
    """The result as an xarray.Dataset over the dimensions frame, channel and band.

    Coordinates: frame (the frame's index), time_s (its start), channel,
    band, and each band's low_hz and high_hz. Variables: block_type and pe
    (frame, channel) and the band values (frame, channel, band): energy and
    threshold, or for a Comparison threshold, noise and nmr, with its
    per-channel summary (mean_nmr, disturbed_frames, max_nmr, max_nmr_frame,
    max_nmr_band). Attributes: rate, hop, window, version (and the delay and
    correlation of a Comparison, replaced and replaced_first of an
    Analysis). Needs xarray (Debian: python3-xarray); ds.to_netcdf() writes
    it with python3-netcdf4.
    """
    xr = need("xarray", "to_xarray()")
    data = {"block_type": (("frame", "channel"), self.block_type), "pe": (("frame", "channel"), self.pe)}
    for name, values in _band_variables(self).items():
        data[name] = (("frame", "channel", "band"), values)
    if _is_comparison(self):
        for name in ("mean_nmr", "disturbed_frames", "max_nmr", "max_nmr_frame", "max_nmr_band"):
            data[name] = (("channel",), getattr(self, name))
    coords = {
        "frame": ("frame", self.frame),
        "time_s": ("frame", self.time_s),
        "channel": ("channel", np.arange(self.channels, dtype=np.int32)),
        "band": ("band", np.arange(len(self.bands), dtype=np.int32)),
        "low_hz": ("band", self.bands.low_hz),
        "high_hz": ("band", self.bands.high_hz),
    }
    return xr.Dataset(data, coords=coords, attrs=_attributes(self))


def to_pandas(self):
    """The result as a long pandas.DataFrame, one row per frame, channel and band.

    Columns: frame, time_s, channel, band, the band values (energy and
    threshold, or for a Comparison threshold, noise and nmr), then pe and
    block_type (the frame's, repeated over its bands), low_hz and high_hz.
    Needs pandas
    (Debian: python3-pandas).
    """
    pd = need("pandas", "to_pandas()")
    n, ch, nb = len(self), self.channels, len(self.bands)
    per_frame, per_cell = ch * nb, nb
    columns = {
        "frame": np.repeat(self.frame, per_frame),
        "time_s": np.repeat(self.time_s, per_frame),
        "channel": np.tile(np.repeat(np.arange(ch, dtype=np.int32), nb), n),
        "band": np.tile(np.arange(nb, dtype=np.int32), n * ch),
    }
    for name, values in _band_variables(self).items():
        columns[name] = values.reshape(-1)
    columns["pe"] = np.repeat(self.pe.reshape(-1), per_cell)
    columns["block_type"] = np.repeat(self.block_type.reshape(-1), per_cell)
    columns["low_hz"] = np.tile(self.bands.low_hz, n * ch)
    columns["high_hz"] = np.tile(self.bands.high_hz, n * ch)
    return pd.DataFrame(columns)
