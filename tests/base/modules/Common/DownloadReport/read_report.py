"""Reads a download report with python3-protobuf, independently of the C++ reader.

Usage: read_report.py GENERATED_DIR REPORT_FILE
Prints one line per field: key=value, products and components as key[i].field=value.
"""
import sys

sys.path.insert(0, sys.argv[1])
import DownloadReport_pb2  # noqa: E402
from google.protobuf import json_format  # noqa: E402

with open(sys.argv[2], encoding="utf-8") as report_file:
    report = json_format.Parse(report_file.read(), DownloadReport_pb2.DownloadStatusReport())

for field in ("startTime", "finishTime", "status", "zylError", "errorDescription", "urlSource"):
    print(f"{field}={getattr(report, field)}")
print(f"supplementOnlyUpdate={report.supplementOnlyUpdate}")
for index, product in enumerate(report.products):
    status = DownloadReport_pb2.ProductStatusReport.ProductStatus.Name(product.productStatus)
    print(f"products[{index}]={product.rigidName},{product.productName},{product.installedVersion},"
          f"{product.downloadVersion},{product.errorDescription},{status}")
for index, component in enumerate(report.warehouseComponents):
    print(f"warehouseComponents[{index}]={component.rigidName},{component.productName},"
          f"{component.installedVersion},{component.warehouseVersion}")
