<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="zh_CN">
<context>
    <name>AutoRule</name>
    <message>
        <source>指标名称</source>
        <translation>Metric</translation>
    </message>
    <message>
        <source>指标数值</source>
        <translation>Value</translation>
    </message>
    <message>
        <source>指标范围</source>
        <translation>Range</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>正常</source>
        <translation>Normal</translation>
    </message>
    <message>
        <source>异常</source>
        <translation>Abnormal</translation>
    </message>
    <message>
        <source>成功</source>
        <translation>Pass</translation>
    </message>
    <message>
        <source>失败</source>
        <translation>Fail</translation>
    </message>
    <message>
        <source>电源电压 (V)</source>
        <translation>Supply Voltage (V)</translation>
    </message>
    <message>
        <source>采样电流 (A)</source>
        <translation>Sampling Current (A)</translation>
    </message>
    <message>
        <source>U相电流偏置 (A)</source>
        <translation>Phase U Current Offset (A)</translation>
    </message>
    <message>
        <source>V相电流偏置 (A)</source>
        <translation>Phase V Current Offset (A)</translation>
    </message>
    <message>
        <source>W相电流偏置 (A)</source>
        <translation>Phase W Current Offset (A)</translation>
    </message>
    <message>
        <source>MOS管温度 (℃)</source>
        <translation>MOSFET Temperature (℃)</translation>
    </message>
    <message>
        <source>线圈温度 (℃)</source>
        <translation>Coil Temperature (℃)</translation>
    </message>
</context>
<context>
    <name>BarChart</name>
    <message>
        <source>频率 (Hz)</source>
        <translation>Frequency (Hz)</translation>
    </message>
    <message>
        <source>幅度</source>
        <translation>Amplitude</translation>
    </message>
</context>
<context>
    <name>CANFrameModel</name>
    <message>
        <source>序号</source>
        <translation>No.</translation>
    </message>
    <message>
        <source>时间戳</source>
        <translation>Timestamp</translation>
    </message>
    <message>
        <source>帧类型</source>
        <translation>Frame Type</translation>
    </message>
    <message>
        <source>帧格式</source>
        <translation>Frame Format</translation>
    </message>
    <message>
        <source>CAN类型</source>
        <translation>CAN Type</translation>
    </message>
    <message>
        <source>ID</source>
        <translation>ID</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>数据长度</source>
        <translation>Length</translation>
    </message>
    <message>
        <source>数据内容</source>
        <translation>Data</translation>
    </message>
    <message>
        <source>接收成功</source>
        <translation>Rx Succ.</translation>
    </message>
    <message>
        <source>接收失败</source>
        <translation>Rx Fail</translation>
    </message>
    <message>
        <source>发送成功</source>
        <translation>Tx Succ.</translation>
    </message>
    <message>
        <source>发送失败</source>
        <translation>Tx Fail</translation>
    </message>
    <message>
        <source>心跳数据</source>
        <translation>Heartbeat</translation>
    </message>
    <message>
        <source>波特率设置失败</source>
        <translation>Baud rate setting failed</translation>
    </message>
    <message>
        <source>波特率设置成功</source>
        <translation>Baud rate set</translation>
    </message>
    <message>
        <source>位置命令</source>
        <translation>Position command</translation>
    </message>
    <message>
        <source>数据帧</source>
        <translation>Data</translation>
    </message>
    <message>
        <source>远程帧</source>
        <translation>Remote</translation>
    </message>
    <message>
        <source>扩展帧</source>
        <translation>Extended</translation>
    </message>
    <message>
        <source>标准帧</source>
        <translation>Standard</translation>
    </message>
    <message>
        <source>FD加速</source>
        <translation>FD Acc</translation>
    </message>
</context>
<context>
    <name>CANTxDelegate</name>
    <message>
        <source>标准帧</source>
        <translation>Standard</translation>
    </message>
    <message>
        <source>扩展帧</source>
        <translation>Extended</translation>
    </message>
    <message>
        <source>数据帧</source>
        <translation>Data</translation>
    </message>
    <message>
        <source>远程帧</source>
        <translation>Remote</translation>
    </message>
    <message>
        <source>通道1</source>
        <translation>Channel 1</translation>
    </message>
    <message>
        <source>通道2</source>
        <translation>Channel 2</translation>
    </message>
</context>
<context>
    <name>CanDataListDelegate</name>
    <message>
        <source>FD加速</source>
        <translation>FD Acc</translation>
    </message>
    <message>
        <source>数据帧</source>
        <translation>Data</translation>
    </message>
    <message>
        <source>远程帧</source>
        <translation>Remote</translation>
    </message>
    <message>
        <source>标准帧</source>
        <translation>Standard</translation>
    </message>
    <message>
        <source>扩展帧</source>
        <translation>Extended</translation>
    </message>
</context>
<context>
    <name>CanDataListModel</name>
    <message>
        <source>CAN类型</source>
        <translation>CAN Type</translation>
    </message>
    <message>
        <source>帧类型</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>帧格式</source>
        <translation>Format</translation>
    </message>
    <message>
        <source>帧ID(HEX)</source>
        <translation>ID(HEX)</translation>
    </message>
    <message>
        <source>数据长度</source>
        <translation>DataLen</translation>
    </message>
    <message>
        <source>数据内容(HEX)</source>
        <translation>Data(HEX)</translation>
    </message>
    <message>
        <source>间隔(ms)</source>
        <translation>Interval(ms)</translation>
    </message>
    <message>
        <source>次数</source>
        <translation>Count</translation>
    </message>
    <message>
        <source>FD加速</source>
        <translation>FD Acc</translation>
    </message>
    <message>
        <source>数据帧</source>
        <translation>Data</translation>
    </message>
    <message>
        <source>远程帧</source>
        <translation>Remote</translation>
    </message>
    <message>
        <source>标准帧</source>
        <translation>Standard</translation>
    </message>
    <message>
        <source>扩展帧</source>
        <translation>Extended</translation>
    </message>
</context>
<context>
    <name>CanDataListSendWidget</name>
    <message>
        <source>发送队列</source>
        <translation>Sending Queue</translation>
    </message>
    <message>
        <source>帧ID(HEX)</source>
        <translation>FrameID(HEX)</translation>
    </message>
    <message>
        <source>FD加速</source>
        <translation>FD Acc</translation>
    </message>
    <message>
        <source>数据帧</source>
        <translation>Data</translation>
    </message>
    <message>
        <source>远程帧</source>
        <translation>Remote</translation>
    </message>
    <message>
        <source>标准帧</source>
        <translation>Standard</translation>
    </message>
    <message>
        <source>扩展帧</source>
        <translation>Extended</translation>
    </message>
    <message>
        <source>CAN</source>
        <translation>CAN</translation>
    </message>
    <message>
        <source>FDCAN</source>
        <translation>FDCAN</translation>
    </message>
    <message>
        <source>7FF</source>
        <translation>7FF</translation>
    </message>
    <message>
        <source>turn: 0/1</source>
        <translation>turn: 0/1</translation>
    </message>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
    <message>
        <source>第%1行：%2字节数据超出该帧类型的上限%3字节</source>
        <translation>Row %1: %2 data bytes, more than the %3 this frame kind carries</translation>
    </message>
</context>
<context>
    <name>CommandListModel</name>
    <message>
        <source>数据</source>
        <translation>Data</translation>
    </message>
    <message>
        <source>间隔(ms)</source>
        <translation>Interval(ms)</translation>
    </message>
    <message>
        <source>次数</source>
        <translation>Count</translation>
    </message>
</context>
<context>
    <name>ConcurrentQueuePlot</name>
    <message>
        <source>无法打开文件：%1</source>
        <translation>Cannot open file: %1</translation>
    </message>
    <message>
        <source>写入文件失败：%1</source>
        <translation>Failed to write file: %1</translation>
    </message>
    <message>
        <source>保存波形数据</source>
        <translation>Save Waveform Data</translation>
    </message>
    <message>
        <source>CSV文件 (*.csv);;所有文件 (*)</source>
        <translation>CSV files (*.csv);;All files (*)</translation>
    </message>
    <message>
        <source>警告</source>
        <translation>Warning</translation>
    </message>
    <message>
        <source>请选择保存路径</source>
        <translation>Please choose where to save</translation>
    </message>
    <message>
        <source>保存失败</source>
        <translation>Save Failed</translation>
    </message>
    <message>
        <source>保存成功</source>
        <translation>Saved</translation>
    </message>
    <message>
        <source>波形数据已保存为CSV文件：
%1</source>
        <translation>Waveform data saved as CSV file:
%1</translation>
    </message>
    <message>
        <source>X轴自动缩放</source>
        <translation>X-Axis Auto Scale</translation>
    </message>
    <message>
        <source>Y轴自动缩放</source>
        <translation>Y-Axis Auto Scale</translation>
    </message>
    <message>
        <source>自动缩放</source>
        <translation>Auto Scale</translation>
    </message>
    <message>
        <source>矩形选取框放大</source>
        <translation>Rectangle Zoom</translation>
    </message>
    <message>
        <source>保存波形原始数据</source>
        <translation>Save Raw Waveform Data</translation>
    </message>
    <message>
        <source>参数选择</source>
        <translation>Curve Selection</translation>
    </message>
    <message>
        <source>选择曲线</source>
        <translation>Select Curves</translation>
    </message>
    <message>
        <source>无可用曲线</source>
        <translation>No curves available</translation>
    </message>
    <message>
        <source>全选</source>
        <translation>Select All</translation>
    </message>
    <message>
        <source>全不选</source>
        <translation>Select None</translation>
    </message>
</context>
<context>
    <name>ConnectGroupBox</name>
    <message>
        <source>设备端口</source>
        <translation>Device Port</translation>
    </message>
    <message>
        <source>工作模式</source>
        <translation>Working Mode</translation>
    </message>
    <message>
        <source>数据域波特率</source>
        <translation>Data Field Baud Rate</translation>
    </message>
    <message>
        <source>采样点</source>
        <translation>Sampling Point</translation>
    </message>
    <message>
        <source>固件更新</source>
        <translation>FW Update</translation>
    </message>
    <message>
        <source>恢复出厂</source>
        <translation>Factory Reset</translation>
    </message>
    <message>
        <source>保存参数</source>
        <translation>Save Param</translation>
    </message>
    <message>
        <source>刷新设备</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>更新配置</source>
        <translation>Update Config</translation>
    </message>
    <message>
        <source>自定义</source>
        <translation>Customize</translation>
    </message>
    <message>
        <source>仲裁域波特率</source>
        <translation>Arbitration Baud Rate</translation>
    </message>
    <message>
        <source>波特率</source>
        <translation>Baud Rate</translation>
    </message>
    <message>
        <source>选择文件</source>
        <translation>Select File</translation>
    </message>
    <message>
        <source>烧录文件 (*.enc)</source>
        <translation>Programming File (*.enc)</translation>
    </message>
</context>
<context>
    <name>CustomBaudDialog</name>
    <message>
        <source>仲裁域</source>
        <translation>Arbitration</translation>
    </message>
    <message>
        <source>数据域</source>
        <translation>Data field</translation>
    </message>
    <message>
        <source>%1%2须为1到%3的整数</source>
        <translation>%1 %2 must be a whole number from 1 to %3</translation>
    </message>
    <message>
        <source>分频系数</source>
        <translation>division factor</translation>
    </message>
    <message>
        <source>仲裁波特率不得大于1M</source>
        <translation>Arbitration Baud Rate shall not exceed 1M</translation>
    </message>
    <message>
        <source>%1波特率为%2 bit/s，不是整数</source>
        <translation>%1 baud rate is %2 bit/s, not a whole number</translation>
    </message>
    <message>
        <source>%1波特率%2 kbit/s：时钟%3 MHz下找不到采样点在%4%到%5%之间的分频组合</source>
        <translation>%1 baud rate %2 kbit/s: at %3 MHz no division factor and segments give a sampling point from %4% to %5%</translation>
    </message>
    <message>
        <source>%1波特率%2 kbit/s：可得到的最接近波特率为%3 kbit/s，偏差%4%，超过0.5%</source>
        <translation>%1 baud rate %2 kbit/s: the nearest rate possible is %3 kbit/s, %4% off, more than 0.5%</translation>
    </message>
    <message>
        <source>%1采样点为%2%，不得低于50%</source>
        <translation>%1 sampling point is %2%; it must be at least 50%</translation>
    </message>
    <message>
        <source>%1同步跳变宽度须为1到%2（不得大于Seg1和Seg2）</source>
        <translation>%1 sync jump width must be from 1 to %2 (not above Seg1 or Seg2)</translation>
    </message>
    <message>
        <source>非法波特率</source>
        <translation>Invaild Baud Rate</translation>
    </message>
    <message>
        <source>%1波特率须为大于0的数（kbit/s）</source>
        <translation>%1 baud rate must be a number above 0 (kbit/s)</translation>
    </message>
    <message>
        <source>%1（实际%2 kbit/s）</source>
        <translation>%1 (actual %2 kbit/s)</translation>
    </message>
    <message>
        <source>仲裁域参数不能为空</source>
        <translation>Arbitration parameters cannot be empty</translation>
    </message>
    <message>
        <source>数据域参数不能为空</source>
        <translation>Data field parameters cannot be empty</translation>
    </message>
    <message>
        <source>错误</source>
        <translation>Error</translation>
    </message>
</context>
<context>
    <name>CustomProtoDialog</name>
    <message>
        <source>选择数据文件</source>
        <translation>Select Data File</translation>
    </message>
    <message>
        <source>所有文件 (*.*);;固件 (*.bin)</source>
        <translation>All files (*.*);;Firmware (*.bin)</translation>
    </message>
    <message>
        <source>自定义协议调试</source>
        <translation>Custom Protocol Debug</translation>
    </message>
    <message>
        <source>发送配置</source>
        <translation>Send Settings</translation>
    </message>
    <message>
        <source>信道</source>
        <translation>Channel</translation>
    </message>
    <message>
        <source>目标ID</source>
        <translation>Target ID</translation>
    </message>
    <message>
        <source>间隔</source>
        <translation>Interval</translation>
    </message>
    <message>
        <source>周期</source>
        <translation>Period</translation>
    </message>
    <message>
        <source>次数</source>
        <translation>Count</translation>
    </message>
    <message>
        <source>帧定义</source>
        <translation>Frame Definition</translation>
    </message>
    <message>
        <source>名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>来源</source>
        <translation>Source</translation>
    </message>
    <message>
        <source>长度</source>
        <translation>Length</translation>
    </message>
    <message>
        <source>偏移</source>
        <translation>Offset</translation>
    </message>
    <message>
        <source>值</source>
        <translation>Value</translation>
    </message>
    <message>
        <source>添加字段</source>
        <translation>Add Field</translation>
    </message>
    <message>
        <source>删除字段</source>
        <translation>Delete Field</translation>
    </message>
    <message>
        <source>上移</source>
        <translation>Move Up</translation>
    </message>
    <message>
        <source>下移</source>
        <translation>Move Down</translation>
    </message>
    <message>
        <source>校验</source>
        <translation>Checksum</translation>
    </message>
    <message>
        <source>覆盖</source>
        <translation>Covers</translation>
    </message>
    <message>
        <source>MSB</source>
        <translation>MSB</translation>
    </message>
    <message>
        <source>RefIn</source>
        <translation>RefIn</translation>
    </message>
    <message>
        <source>RefOut</source>
        <translation>RefOut</translation>
    </message>
    <message>
        <source>poly</source>
        <translation>poly</translation>
    </message>
    <message>
        <source>init</source>
        <translation>init</translation>
    </message>
    <message>
        <source>xor</source>
        <translation>xor</translation>
    </message>
    <message>
        <source>数据源 / 预览</source>
        <translation>Data Source / Preview</translation>
    </message>
    <message>
        <source>选择文件</source>
        <translation>Select File</translation>
    </message>
    <message>
        <source>未加载</source>
        <translation>Not loaded</translation>
    </message>
    <message>
        <source>组帧预览</source>
        <translation>Frame Preview</translation>
    </message>
    <message>
        <source>控制</source>
        <translation>Control</translation>
    </message>
    <message>
        <source>单次</source>
        <translation>Once</translation>
    </message>
    <message>
        <source>计数发送</source>
        <translation>Send Count</translation>
    </message>
    <message>
        <source>周期发送</source>
        <translation>Periodic Send</translation>
    </message>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>空闲</source>
        <translation>Idle</translation>
    </message>
    <message>
        <source>接收</source>
        <translation>Received</translation>
    </message>
    <message>
        <source>清空</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>%1 超过 16 MiB, 未加载</source>
        <translation>%1 exceeds 16 MiB, not loaded</translation>
    </message>
    <message>
        <source>组帧失败: %1</source>
        <translation>Frame building failed: %1</translation>
    </message>
    <message>
        <source>目标ID无效: 应为 0~1FFFFFFF 的十六进制数</source>
        <translation>Invalid target ID: must be a hexadecimal number from 0 to 1FFFFFFF</translation>
    </message>
    <message>
        <source>任务未注册</source>
        <translation>Task not registered</translation>
    </message>
    <message>
        <source>启动失败(信道被占用)</source>
        <translation>Start failed (channel busy)</translation>
    </message>
    <message>
        <source>发送中...</source>
        <translation>Sending...</translation>
    </message>
    <message>
        <source>完成</source>
        <translation>Done</translation>
    </message>
    <message>
        <source>失败: %1</source>
        <translation>Failed: %1</translation>
    </message>
</context>
<context>
    <name>DataListQueueSettingsDialog</name>
    <message>
        <source>队列发送设置</source>
        <translation>Queue Send Settings</translation>
    </message>
    <message>
        <source>无限循环</source>
        <translation>Infinite Loop</translation>
    </message>
    <message>
        <source>-1=无限循环；0=不执行；&gt;0=整队列顺序跑该轮数</source>
        <translation>-1=infinite loop; 0=no execution; &gt;0=run the entire queue that many times</translation>
    </message>
    <message>
        <source> ms</source>
        <translation> ms</translation>
    </message>
    <message>
        <source>新加行的默认发送间隔；行间隔填0表示不发送该行</source>
        <translation>Default send interval for new rows; set to 0 to skip sending that row</translation>
    </message>
    <message>
        <source>循环次数：</source>
        <translation>Loop Count:</translation>
    </message>
    <message>
        <source>默认发送间隔：</source>
        <translation>Default Interval:</translation>
    </message>
</context>
<context>
    <name>EDSParser</name>
    <message>
        <source>第 %1 行：%2</source>
        <translation>Line %1: %2</translation>
    </message>
    <message>
        <source>无法打开EDS文件: 不是普通文件 %1</source>
        <translation>Cannot open EDS file: not a regular file %1</translation>
    </message>
    <message>
        <source>无法打开EDS文件: 文件过大 (%1 字节，上限 %2 字节)</source>
        <translation>Cannot open EDS file: file too large (%1 bytes, limit %2 bytes)</translation>
    </message>
    <message>
        <source>无法打开EDS文件: 文件过大 (上限 %1 字节)</source>
        <translation>Cannot open EDS file: file too large (limit %1 bytes)</translation>
    </message>
    <message>
        <source>含有 NUL 字符，不是文本文件</source>
        <translation>contains NUL characters, not a text file</translation>
    </message>
    <message>
        <source>对象索引 %1 不在 1 到 FFFF 之间</source>
        <translation>object index %1 is not between 1 and FFFF</translation>
    </message>
    <message>
        <source>子索引 %1 大于 FF</source>
        <translation>sub-index %1 is greater than FF</translation>
    </message>
    <message>
        <source>段 %1 重复，第 %2 行已有</source>
        <translation>section %1 repeated, already at line %2</translation>
    </message>
    <message>
        <source>%1 不是数字: %2</source>
        <translation>%1 is not a number: %2</translation>
    </message>
    <message>
        <source>%1 不在 0 到 %2 之间: %3</source>
        <translation>%1 is not between 0 and %2: %3</translation>
    </message>
    <message>
        <source>没有对象段，不是EDS文件</source>
        <translation>no object sections, not an EDS file</translation>
    </message>
    <message>
        <source>子索引段没有对象段 [%1]</source>
        <translation>sub-index section without its object section [%1]</translation>
    </message>
    <message>
        <source>子索引段与第 %1 行的 CompactSubObj 重复</source>
        <translation>sub-index section repeats the CompactSubObj of line %1</translation>
    </message>
</context>
<context>
    <name>EDSTreeModel</name>
    <message>
        <source>主索引</source>
        <translation>Index</translation>
    </message>
    <message>
        <source>子索引</source>
        <translation>Sub-index</translation>
    </message>
    <message>
        <source>参数名称</source>
        <translation>Parameter Name</translation>
    </message>
    <message>
        <source>对象类型</source>
        <translation>Object Type</translation>
    </message>
    <message>
        <source>数据类型</source>
        <translation>Data Type</translation>
    </message>
    <message>
        <source>访问类型</source>
        <translation>Access Type</translation>
    </message>
    <message>
        <source>实际值</source>
        <translation>Actual Value</translation>
    </message>
    <message>
        <source>默认值</source>
        <translation>Default Value</translation>
    </message>
    <message>
        <source>PDO映射</source>
        <translation>PDO Mapping</translation>
    </message>
</context>
<context>
    <name>FdcanAdapterControl</name>
    <message>
        <source>固件文件无法打开：%1</source>
        <translation>Cannot open the firmware file: %1</translation>
    </message>
    <message>
        <source>固件文件无法读取：%1</source>
        <translation>Cannot read the firmware file: %1</translation>
    </message>
    <message>
        <source>固件文件为空</source>
        <translation>The firmware file is empty</translation>
    </message>
    <message>
        <source>固件包%1/%2未被确认（代码%3）：%4</source>
        <translation>Firmware packet %1 of %2 not acknowledged (code %3): %4</translation>
    </message>
    <message>
        <source>升级结束命令未被确认（代码%1）：%2</source>
        <translation>End of upgrade not acknowledged (code %1): %2</translation>
    </message>
</context>
<context>
    <name>FirmwareDialog</name>
    <message>
        <source>读版本</source>
        <translation>Read Version</translation>
    </message>
    <message>
        <source>固件选择</source>
        <translation>Select</translation>
    </message>
    <message>
        <source>固件升级</source>
        <translation>Upgrade</translation>
    </message>
    <message>
        <source>固件版本:
</source>
        <translation>Firmware Version:
</translation>
    </message>
    <message>
        <source>
固件名称:
</source>
        <translation>
Firmware Name:
</translation>
    </message>
    <message>
        <source>
固件版本:
</source>
        <translation>
Firmware Version:
</translation>
    </message>
    <message>
        <source>
固件名称:[升级成功]
</source>
        <translation>
Firmware Name:[upgrade succeeded]
</translation>
    </message>
    <message>
        <source>FDCAN固件升级</source>
        <translation>FDCAN Firmware Upgrade</translation>
    </message>
    <message>
        <source>电机固件升级</source>
        <translation>Motor Firmware Upgrade</translation>
    </message>
    <message>
        <source>
升级失败：</source>
        <translation>
Upgrade failed: </translation>
    </message>
</context>
<context>
    <name>FirmwareGroupBox</name>
    <message>
        <source>电机固件升级</source>
        <translation>Motor Firmware Upgrade</translation>
    </message>
    <message>
        <source>读版本</source>
        <translation>Read Version</translation>
    </message>
    <message>
        <source>固件选择</source>
        <translation>Select Firmware</translation>
    </message>
    <message>
        <source>固件升级</source>
        <translation>Upgrade Firmware</translation>
    </message>
    <message>
        <source>固件名称</source>
        <translation>Firmware Name</translation>
    </message>
</context>
<context>
    <name>HorizontalProgressFlow</name>
    <message>
        <source>任务进度</source>
        <translation>Task Progress</translation>
    </message>
    <message>
        <source>总体:</source>
        <translation>Overall:</translation>
    </message>
</context>
<context>
    <name>JZChat</name>
    <message>
        <source>Jovra智能chat</source>
        <translation>Jovra Smart Chat</translation>
    </message>
    <message>
        <source>对话内容将显示在这里...</source>
        <translation>The conversation will appear here...</translation>
    </message>
    <message>
        <source>输入消息...</source>
        <translation>Type a message...</translation>
    </message>
    <message>
        <source>发送</source>
        <translation>Send</translation>
    </message>
    <message>
        <source>&lt;b&gt;上帝:&lt;/b&gt; </source>
        <translation>&lt;b&gt;Me:&lt;/b&gt; </translation>
    </message>
    <message>
        <source>错误: Python进程未运行!</source>
        <translation>Error: the chatbot program is not running!</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>校准</source>
        <translation>Calibration</translation>
    </message>
    <message>
        <source>质量分析</source>
        <translation>Quality Analysis</translation>
    </message>
    <message>
        <source>CANOpen</source>
        <translation>CANOpen</translation>
    </message>
    <message>
        <source>PDO映射</source>
        <translation>PDO Mapping</translation>
    </message>
    <message>
        <source>测试</source>
        <translation>Test</translation>
    </message>
</context>
<context>
    <name>SequenceCalDialog</name>
    <message>
        <source>JZWren 校准结果</source>
        <translation>JZWren Calibration Result</translation>
    </message>
    <message>
        <source>角度波形</source>
        <translation>Angle Waveform</translation>
    </message>
    <message>
        <source>参考角度</source>
        <translation>Reference Angle</translation>
    </message>
    <message>
        <source>反馈角度</source>
        <translation>Feedback Angle</translation>
    </message>
    <message>
        <source>编码器 Raw (12bit)</source>
        <translation>Encoder Raw (12bit)</translation>
    </message>
    <message>
        <source>角度误差</source>
        <translation>Angle Error</translation>
    </message>
    <message>
        <source>误差</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>U / V / W 霍尔 ADC</source>
        <translation>U / V / W Hall ADC</translation>
    </message>
    <message>
        <source>霍尔角度 (LUT 前)</source>
        <translation>Hall Angle (before LUT)</translation>
    </message>
    <message>
        <source>霍尔角度 (LUT 后)</source>
        <translation>Hall Angle (after LUT)</translation>
    </message>
    <message>
        <source>低速标定误差</source>
        <translation>Low-speed Calibration Error</translation>
    </message>
    <message>
        <source>误差 (LUT 前)</source>
        <translation>Error (before LUT)</translation>
    </message>
    <message>
        <source>误差 (LUT 后)</source>
        <translation>Error (after LUT)</translation>
    </message>
    <message>
        <source>LUT 补偿表 (256点)</source>
        <translation>LUT Compensation Table (256 points)</translation>
    </message>
    <message>
        <source>LUT 补偿表 (512点)</source>
        <translation>LUT Compensation Table (512 points)</translation>
    </message>
    <message>
        <source>===== 电机侧校准 =====
</source>
        <translation>===== Motor-side Calibration =====
</translation>
    </message>
    <message>
        <source>===== 输出轴校准 =====
</source>
        <translation>===== Output-shaft Calibration =====
</translation>
    </message>
</context>
<context>
    <name>SpectrumTableDialog</name>
    <message>
        <source>指标名称</source>
        <translation>Metric</translation>
    </message>
    <message>
        <source>指标数值</source>
        <translation>Value</translation>
    </message>
    <message>
        <source>指标范围</source>
        <translation>Range</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>24Hz幅值</source>
        <translation>24Hz Amplitude</translation>
    </message>
    <message>
        <source>28Hz幅值</source>
        <translation>28Hz Amplitude</translation>
    </message>
    <message>
        <source>正常</source>
        <translation>Normal</translation>
    </message>
    <message>
        <source>异常</source>
        <translation>Abnormal</translation>
    </message>
</context>
<context>
    <name>TaskManager</name>
    <message>
        <source>无法启动 %1：%2 正在运行，请先停止后再试。</source>
        <translation>Cannot start %1: %2 is running. Please stop it first.</translation>
    </message>
    <message>
        <source>%1 已在运行中，请等待完成。</source>
        <translation>%1 is already running. Please wait for completion.</translation>
    </message>
</context>
<context>
    <name>Ui_ConnectGroupBox</name>
    <message>
        <source>FDCAN配置</source>
        <translation>FDCAN Configuration</translation>
    </message>
    <message>
        <source>设备端口</source>
        <translation>Device Port</translation>
    </message>
    <message>
        <source>工作模式</source>
        <translation>Working Mode</translation>
    </message>
    <message>
        <source>仲裁域波特率</source>
        <translation>Arbitration Baud Rate</translation>
    </message>
    <message>
        <source>数据域波特率</source>
        <translation>Data Field Baud Rate</translation>
    </message>
    <message>
        <source>采样点</source>
        <translation>Sampling Point</translation>
    </message>
    <message>
        <source>固件更新</source>
        <translation>Firmware Update</translation>
    </message>
    <message>
        <source>恢复出厂</source>
        <translation>Factory Reset</translation>
    </message>
    <message>
        <source>保存配置</source>
        <translation>Save Config</translation>
    </message>
    <message>
        <source>刷新设备</source>
        <translation>Refresh</translation>
    </message>
    <message>
        <source>更新配置</source>
        <translation>Update Config</translation>
    </message>
</context>
<context>
    <name>customBaudDialog</name>
    <message>
        <source>自定义波特率配置</source>
        <translation>Custom Baud Rate Configuration</translation>
    </message>
    <message>
        <source>时钟频率(MHz):</source>
        <translation>Clock Frequency(MHz):</translation>
    </message>
    <message>
        <source>仲裁域波特率(Kbps)</source>
        <translation>Arbitration Baud Rate(Kbps)</translation>
    </message>
    <message>
        <source>波特率:</source>
        <translation>Baud Rate:</translation>
    </message>
    <message>
        <source>Kpbs</source>
        <translation>Kbps</translation>
    </message>
    <message>
        <source>分频系数:</source>
        <translation>Division Factor:</translation>
    </message>
    <message>
        <source>同步跳变宽度:</source>
        <translation>Sync Jump Width:</translation>
    </message>
    <message>
        <source>采样点:</source>
        <translation>Sampling Point:</translation>
    </message>
    <message>
        <source>数据域波特率(Kbps)</source>
        <translation>Data Field Baud Rate(Kbps)</translation>
    </message>
    <message>
        <source>清除</source>
        <translation>Clear</translation>
    </message>
    <message>
        <source>自动计算参数</source>
        <translation>AutoCalParam</translation>
    </message>
    <message>
        <source>配置</source>
        <translation>Config</translation>
    </message>
    <message>
        <source>取消</source>
        <translation>Cancel</translation>
    </message>
</context>
<context>
    <name>uartDataListSendWidget</name>
    <message>
        <source>发送队列</source>
        <translation>Tx Queue</translation>
    </message>
    <message>
        <source>turn: 0/1</source>
        <translation>turn: 0/1</translation>
    </message>
    <message>
        <source>Form</source>
        <translation>Form</translation>
    </message>
</context>
</TS>
