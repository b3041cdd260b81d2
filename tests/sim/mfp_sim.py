#!/usr/bin/env python3
"""Simulated Deskra MFP, for the tests.  See mfp/__init__.py for the interface.

    mfp_sim.py --address A --http-port P --https-port Q --xws-port X
               --control-port C --cert CERT --key KEY [--log L] [--port-file F]
Port 0 takes a free port; the port file then says which.
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from mfp.main import main  # noqa: E402

if __name__ == "__main__":
    main()
